// The camera engine on the simulated camera, called from the test thread as
// the camera worker (and, for stills, the GUI thread) would call it. The
// engine opens its own connection to the test display and puts its picture
// into a window of the test's.
//
// GoogleTest comes first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "camera/camera_controls.h"
#include "camera/camera_internal.h"
#include "camera/picture_steps.h"
#include "platform/report_limit.h"
#include "platform/video_device.h"
#include "shell/flags.h"
#include "sim/virtual_camera.h"
#include "tests/support/gui_util.h"
#include "tests/support/temp_root.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- What the engine said ----

std::string capture_stdout(const std::function<void()> &f)
{
    // Both flushes matter: the first pushes out text printed before the capture, which would
    // otherwise end up in the captured string, and the second moves what f left in the stdio
    // buffer into the capture before it is read.
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    // The search goes on behind the whole match, so overlapping matches count once: "aa" occurs
    // once in "aaa". The part must not be empty, because the search would then find the same place
    // again and never end.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        n++;
    return n;
}

// The engine's warnings and criticals while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // The handler is registered with this object's address and stays so until the destructor
        // removes it by its id. The fatal flag is in the mask so that messages GLib treats as
        // fatal reach the handler too.
        id_ = g_log_set_handler("camera", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
                                &LogCapture::handler, this);
    }
    ~LogCapture() { g_log_remove_handler("camera", id_); }
    // A copy would hold the same handler id and remove the handler a second time, while GLib would
    // go on writing into the first object.
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    bool contains(const std::string &message) const
    {
        // The whole message must match, including its closing newline. Use count_starting for
        // messages whose end varies.
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    size_t count_starting(const std::string &start) const
    {
        // A message shorter than the wanted start compares as unequal, so it needs no length check
        // of its own.
        return size_t(std::count_if(messages.begin(), messages.end(),
                                    [&](const std::string &m) { return m.compare(0, start.size(), start) == 0; }));
    }
    std::string all() const
    {
        std::string s;
        for (const std::string &m : messages)
            s += "[" + m + "]";
        return s;
    }

    // Filled in the order of logging. There is no lock, so the engine has to log from the test's
    // own thread while a capture lives.
    std::vector<std::string> messages;

private:
    static void handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer self)
    {
        // The text is copied into a string, since GLib's pointer is good only during the call.
        static_cast<LogCapture *>(self)->messages.push_back(message);
    }
    guint id_ = 0;
};

// ---- What the device was told ----

using Control = std::pair<uint32_t, int32_t>;

// The accepted controls, without the no-frame notes of the free-run waits.
std::vector<Control> sent_controls()
{
    // The device's order is kept, and the tests compare whole vectors, so a control sent too
    // early, too late or twice makes them fail just as a wrong value does.
    std::vector<Control> out;
    for (const VirtualCameraControl &c : virtual_camera_controls())
        if (c.error == 0 && c.id != CAM_CID_NO_FRAME)
            out.emplace_back(c.id, c.value);
    return out;
}

size_t no_frame_notes()
{
    size_t n = 0;
    // A note counts only with the value 1. These are the entries sent_controls leaves out, so the
    // two functions look at separate parts of one record.
    for (const VirtualCameraControl &c : virtual_camera_controls())
        n += (c.id == CAM_CID_NO_FRAME && c.value == 1) ? 1 : 0;
    return n;
}

// The order within these lists is part of what is checked: trigger mode, then trigger source, then
// exposure mode.
const std::vector<Control> kFreeRunModes = {
    {CAM_CID_TRIGGER_MODE, 0}, {CAM_CID_TRIGGER_SOURCE, 0}, {CAM_CID_EXPOSURE_MODE, 0}};
const std::vector<Control> kTriggerModes = {
    {CAM_CID_TRIGGER_MODE, 1}, {CAM_CID_TRIGGER_SOURCE, 1}, {CAM_CID_EXPOSURE_MODE, 2}};
// One exposure timed by the host is a start followed by a stop. In the trigger regime each poll
// adds one such pair to the record.
const std::vector<Control> kHostTimedExposure = {{CAM_CID_EXPOSURE_START, 1}, {CAM_CID_EXPOSURE_STOP, 1}};

// The first list is taken by value, so joining two of the constant lists leaves both unchanged.
std::vector<Control> operator+(std::vector<Control> a, const std::vector<Control> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Frames the engine showed ----

int g_hook_calls = 0;
// The arguments of the latest hook call. SetUp clears the call counter but not these, so they mean
// something only after a frame has been shown in the same test.
gint g_hook_width = 0, g_hook_height = 0;
gboolean g_hook_skip = FALSE;

// Leaves the samples untouched and only records the call. The counter is how poll_until_frame
// notices a frame.
void counting_hook(guchar *, gint width, gint height, gboolean skip_in_pause)
{
    g_hook_calls++;
    g_hook_width = width;
    g_hook_height = height;
    g_hook_skip = skip_in_pause;
}

// Marks the first row of the band, so a still shows that the hook ran on it.
void marking_hook(guchar *buffer, gint width, gint height, gboolean skip_in_pause)
{
    // Counts as well, so the helpers and checks that watch g_hook_calls keep working while this
    // hook is installed.
    counting_hook(buffer, width, height, skip_in_pause);
    // With the mask at 50 the band begins at portrait row 400, so at a width of 1200 the 1200
    // bytes from offset 480000 become 200.
    memset(buffer + size_t(mask_band_first_row(i_mask_size)) * width, 200, size_t(width));
}

// Polls as the camera worker does until the engine has shown one more
// frame; false when none came in a few seconds.
bool poll_until_frame()
{
    // Depends on a hook that counts: with one that leaves g_hook_calls alone the loop would run
    // into its limit. The frame may come after any number of polls, so the result of a single poll
    // is not looked at.
    const int before = g_hook_calls;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_hook_calls == before) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        PollCameraDisplay();
        g_usleep(100);
    }
    return true;
}

// Polls until the captured log holds the message.
bool poll_until_logged(const LogCapture &log, const std::string &message)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The log is looked at before the first poll, so a message that is already there ends the wait
    // at once. Tests that wait for a fresh message therefore make a new LogCapture or clear the
    // old one.
    while (!log.contains(message)) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        PollCameraDisplay();
        g_usleep(100);
    }
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- The camera area: a window of the test's own connection ----

class CameraArea {
public:
    CameraArea()
    {
        display_ = XOpenDisplay(nullptr);
        // Without a display the members keep their null values, which the destructor checks before
        // it frees anything.
        if (display_ == nullptr)
            return;
        XSetWindowAttributes attr;
        // Keeps a window manager from moving or framing the window, so it stays at (0, 0) with
        // exactly the size of the view.
        attr.override_redirect = True;
        attr.background_pixel = BlackPixel(display_, DefaultScreen(display_));
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, kViewWidth, kViewHeight, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attr);
        XMapRaised(display_, window_);
        // The engine draws over another connection. Xlib may still hold the create and map
        // requests in its buffer, so they are forced to the server before the window's id is
        // handed out.
        XSync(display_, False);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
    }
    ~CameraArea()
    {
        if (display_ == nullptr)
            return;
        // The graphics context and the window belong to the connection, so they are freed while it
        // is still open.
        XFreeGC(display_, gc_);
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    CameraArea(const CameraArea &) = delete;
    CameraArea &operator=(const CameraArea &) = delete;

    Window xid() const { return window_; }

    void paint(unsigned long pixel)
    {
        XSetForeground(display_, gc_, pixel);
        XFillRectangle(display_, window_, gc_, 0, 0, kViewWidth, kViewHeight);
        // The fill must have reached the server before the engine puts its next picture over its
        // own connection. Otherwise the late fill could cover that picture.
        XSync(display_, False);
    }

    // The window's pixels as 0xRRGGBB, row by row.
    std::vector<uint32_t> read()
    {
        XSync(display_, False);
        std::vector<uint32_t> out(kViewSamples);
        // A failed read gives an empty vector, which no caller may take for a picture: it has no
        // pixels that could be indexed.
        XImage *image = XGetImage(display_, window_, 0, 0, kViewWidth, kViewHeight, AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        for (int y = 0; y < kViewHeight; y++)
            for (int x = 0; x < kViewWidth; x++)
                out[size_t(y) * kViewWidth + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
        return out;
    }

    bool all(uint32_t pixel)
    {
        const std::vector<uint32_t> p = read();
        // The check for an empty read is needed because all_of is true for an empty range, and a
        // failed read would then pass for a window of the wanted colour.
        return !p.empty() && std::all_of(p.begin(), p.end(), [pixel](uint32_t v) { return v == pixel; });
    }

private:
    Display *display_ = nullptr;
    Window window_ = 0;
    GC gc_ = nullptr;
};

uint32_t grey(uint8_t v)
{
    // The same value goes into the red, green and blue bytes: 47 becomes 0x2F2F2F.
    return uint32_t(v) << 16 | uint32_t(v) << 8 | v;
}

// What the window must show for a 450 x 600 grey picture without marks.
std::vector<uint32_t> as_pixels(const guchar *samples)
{
    std::vector<uint32_t> out(kViewSamples);
    for (size_t i = 0; i < kViewSamples; i++)
        out[i] = grey(samples[i]);
    return out;
}

// ---- The engine on a fresh simulated camera ----

class CameraEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulated device is put back to its start and installed before the engine's
        // variables are set up. The message limits are reset too, so a message held back in an
        // earlier test appears in full in this one.
        virtual_camera_reset();
        video_device_set_ops(virtual_camera_ops());
        reset_engine_flags();
        reset_device_message_limits();
        g_hook_calls = 0;
        // Let the display set-up speak only where a test listens.
        init_output_ = capture_stdout([] { InitCameraVariables(); });
        // Installed anew for each test, which also replaces the marking hook an earlier test may
        // have left behind.
        SetBeforeDisplayCallback(counting_hook);
    }

    void TearDown() override
    {
        // The camera is closed first, while the operations that opened it are still installed.
        // With the real system calls back in place, the stop and the close would no longer reach
        // the simulated device.
        close_camera();
        reset_engine_flags();
        virtual_camera_reset();
        video_device_set_ops(nullptr);
    }

    // As at the end of the camera worker, then the descriptor too, so the
    // next PlayCamera finds the device free.
    static void close_camera()
    {
        // Zero stands for no open device, as after a failed open. Since the descriptor is set back
        // to zero below, a second call does nothing, and tests can call this before each round of
        // a loop.
        if (cam_fd > 0) {
            StopCamera();
            video_close(cam_fd);
        }
        cam_fd = 0;
    }

    static void reset_engine_flags()
    {
        camera_paused = false;
        // A poll that applies an exposure leaves it in exposure_running, so the value is cleared
        // here rather than carried over from the last test.
        exposure_running = 0.0;
        exposure_sv = CCD_EXPOSURE_MIN;
        gamma_factor = 1.0;
        grid_flag = false;
        b_saturated = false;
        b_saturated_freeze = false;
        camera_area_invalidate_from_source = false;
        s_freeze = false;
        b_reversed = false;
        // Half of the portrait frame: rows 400 to 1199 of 1600, or rows 150 to 449 of the 600 in
        // the view. Tests with fixed row numbers rely on this start value.
        i_mask_size = 50.0;
    }

    // PlayCamera into the test's window; its output.
    std::string play()
    {
        std::string out;
        // The result goes into played_ because the capture itself returns the printed text.
        // Callers check played_ afterwards, and some of them expect it to be false.
        out = capture_stdout([&] { played_ = PlayCamera(area_.xid()); });
        return out;
    }

    // Started, with the regime of the first exposure applied and the
    // record cleared.
    void play_and_settle()
    {
        play();
        // A failed assertion leaves only this helper. The test that called it is marked as failed
        // but runs on, so its later checks may fail as a consequence.
        ASSERT_TRUE(played_);
        ASSERT_TRUE(poll_until_frame());
        virtual_camera_clear_controls();
    }

    // Declared first, so the root exists before the window is made and before SetUp starts the
    // engine. Members are destroyed after TearDown, so the window outlives the closing of the
    // camera.
    TempRoot root_;
    CameraArea area_;
    std::string init_output_;
    gboolean played_ = FALSE;
};

// ---- Opening and streaming ----

TEST_F(CameraEngineTest, PlayCameraSetsGreyAndMapsBuffersAndTurnsAutomaticsOff)
{
    // Uses play and not play_and_settle, because the latter clears the record that holds the four
    // automatic controls checked below and polls, which would add those of the exposure regime.
    const std::string out = play();
    ASSERT_TRUE(played_);
    EXPECT_GT(cam_fd, 0);
    const std::string found = root_.path("/dev/video0") + " was found!\n";
    // Each line is looked for on its own, so their order is not checked. The sizes follow from one
    // byte per pixel: 1600 x 1200 = 1920000.
    for (const char *line :
         {"Detecting cameras...\n", found.c_str(), " We got the camera device.\n",
          "Set format to Grey 8-bit ok!\n", "Get format:\n", "  dimension = 1600 x 1200\n", "  pixformat = GREY\n",
          "  bytesperline = 1600\n", "  frame size = 1920000\n", "Turn off auto shutters.\n",
          "Turn off auto white balance.\n", "Turn off auto gain.\n", "Set gain = 0.\n",
          " EXP name: Exposure Time (us), min=10, max=30000000\n", "System has 4 buffers.\n",
          "mmap buffer #3 successed. Length = 1920000\n", "Success:in QBUF 0/4\n", "Success:in QBUF 3/4\n",
          "Camera is running...\n", " Playing 1600x1200 image\n"})
        EXPECT_TRUE(has(out, line)) << line << "\nin:\n" << out;

    const std::vector<Control> automatics = {
        {CAM_CID_AUTO_SHUTTER, 0}, {V4L2_CID_AUTO_WHITE_BALANCE, 0}, {V4L2_CID_AUTOGAIN, 0}, {V4L2_CID_GAIN, 0}};
    EXPECT_EQ(sent_controls(), automatics);

    const VirtualCameraState st = virtual_camera_state();
    EXPECT_TRUE(st.streaming);
    EXPECT_EQ(st.pixelformat, uint32_t(V4L2_PIX_FMT_GREY));
    EXPECT_EQ(st.width, 1600u);
    EXPECT_EQ(st.height, 1200u);
    EXPECT_EQ(st.buffers, 4);
    EXPECT_EQ(st.mapped, 4);
    EXPECT_FALSE(st.auto_shutter);
    EXPECT_FALSE(st.autogain);
    EXPECT_FALSE(st.auto_white_balance);
    EXPECT_EQ(g_nImgSizeX, 1600);
    EXPECT_EQ(g_nImgSizeY, 1200);
}

TEST_F(CameraEngineTest, BuffersGrantedFewerThanFourAreUsedAsGranted)
{
    for (int granted : {1, 2, 3}) {
        SCOPED_TRACE(granted);
        // The device is closed before each round, so the new limit applies to a fresh request for
        // buffers.
        close_camera();
        virtual_camera_set_max_buffers(granted);
        const std::string out = play();
        ASSERT_TRUE(played_);
        EXPECT_TRUE(has(out, "System has " + std::to_string(granted) + " buffers.\n")) << out;
        EXPECT_EQ(count_of(out, "successed. Length = 1920000\n"), size_t(granted)) << out;
        // Buffers are numbered from 0, so with 3 granted the last queued is "2/3" and no message
        // may speak of buffer #3.
        const std::string last = std::to_string(granted - 1) + "/" + std::to_string(granted);
        EXPECT_TRUE(has(out, "Success:in QBUF " + last + "\n")) << out;
        EXPECT_FALSE(has(out, "mmap buffer #" + std::to_string(granted))) << out;
        const VirtualCameraState st = virtual_camera_state();
        EXPECT_EQ(st.buffers, granted);
        EXPECT_EQ(st.mapped, granted);
        // And the stream runs on them.
        EXPECT_TRUE(poll_until_frame());
        EXPECT_TRUE(poll_until_frame());
    }
}

TEST_F(CameraEngineTest, ARefusedControlOnlyLosesItsMessage)
{
    // One control the device refuses, and the start of the message that must then be absent from
    // the output.
    struct Case {
        uint32_t id;
        const char *lost;
    };
    for (const Case &c : {Case{CAM_CID_AUTO_SHUTTER, "Turn off auto shutters.\n"},
                          Case{V4L2_CID_AUTO_WHITE_BALANCE, "Turn off auto white balance.\n"},
                          Case{V4L2_CID_AUTOGAIN, "Turn off auto gain.\n"}, Case{V4L2_CID_GAIN, "Set gain = 0.\n"},
                          Case{CAM_CID_EXPOSURE_TIME, " EXP name: "}}) {
        SCOPED_TRACE(c.lost);
        close_camera();
        // Lifts the refusal of the round before, so exactly one control is refused at a time.
        virtual_camera_reset();
        virtual_camera_refuse_control(c.id);
        const std::string out = play();
        EXPECT_TRUE(played_);
        EXPECT_FALSE(has(out, c.lost)) << out;
        // Five messages are possible: three that begin with "Turn off auto", one for the gain and
        // one for the exposure range. With one refused, four must be left, which shows that the
        // refusal did not cut the sequence short.
        EXPECT_EQ(count_of(out, "Turn off auto") + count_of(out, "Set gain = 0.\n") + count_of(out, " EXP name: "),
                  4u)
            << out;
        EXPECT_TRUE(has(out, "Camera is running...\n")) << out;
    }
}

TEST_F(CameraEngineTest, ARefusedIdentityPrintsAnEmptyName)
{
    // A camera that will not tell its name is still opened and played. The brackets are printed
    // with nothing between them.
    virtual_camera_refuse_identity(true);
    const std::string out = play();
    EXPECT_TRUE(played_);
    EXPECT_TRUE(has(out, "Request camera ID failed!\n")) << out;
    EXPECT_TRUE(has(out, "The camera ID name is [].\n")) << out;
}

TEST_F(CameraEngineTest, TheIdentityNameIsPrinted)
{
    const std::string out = play();
    EXPECT_FALSE(has(out, "Request camera ID failed!\n")) << out;
    EXPECT_TRUE(has(out, "The camera ID name is [")) << out;
    EXPECT_FALSE(has(out, "The camera ID name is [].\n")) << out;
}

TEST_F(CameraEngineTest, AMissingDeviceIsNotAccessible)
{
    virtual_camera_set_absent(true);
    const std::string out = play();
    EXPECT_FALSE(played_);
    EXPECT_TRUE(has(out, "Detecting cameras...\n" + root_.path("/dev/video0") + " is not accessable!\n")) << out;
    EXPECT_FALSE(has(out, "was found")) << out;
    EXPECT_EQ(cam_fd, 0);
}

TEST_F(CameraEngineTest, UnderARootTheHostsCameraIsNeverLookedAt)
{
    // The real system calls: a root without a camera of its own has none,
    // whatever the machine has at /dev/video0.
    video_device_set_ops(nullptr);
    const std::string out = play();
    EXPECT_FALSE(played_);
    EXPECT_TRUE(has(out, root_.path("/dev/video0") + " is not accessable!\n")) << out;
    // The path under the root also ends in /dev/video0, so the newline in front matters: it
    // matches only a line that begins with the bare path.
    EXPECT_FALSE(has(out, "\n/dev/video0")) << out;
    EXPECT_EQ(cam_fd, 0);
}

TEST_F(CameraEngineTest, TheCameraIsNotHandedOnToTheCommandsTheProgramRuns)
{
    play();
    ASSERT_TRUE(played_);
    const int flags = fcntl(cam_fd, F_GETFD);
    ASSERT_NE(flags, -1);
    // The flag makes the system close the descriptor when a child process runs another program.
    // Without it such a program would keep the camera open after the engine has closed it.
    EXPECT_NE(flags & FD_CLOEXEC, 0) << "the camera's descriptor is inherited by children";
}

TEST_F(CameraEngineTest, AStreamThatWillNotStartIsLoggedAndTheDeviceStaysOpen)
{
    virtual_camera_refuse_request(VIDIOC_STREAMON);
    LogCapture log;
    const std::string out = play();
    // PlayCamera reports success although nothing streams. The failure shows in the log and in the
    // absent "running" line, not in the return value.
    EXPECT_TRUE(played_);
    EXPECT_TRUE(log.contains("Camera is not stream on!\n")) << log.all();
    EXPECT_FALSE(has(out, "Camera is running...\n"));
    EXPECT_TRUE(has(out, " Playing 1600x1200 image\n"));
}

TEST_F(CameraEngineTest, BufferFailuresAreLoggedAndTheRestGoesOn)
{
    // A request the device refuses, and what the engine logs for the first buffer that meets the
    // refusal.
    struct Case {
        unsigned long request;
        const char *logged;
    };
    for (const Case &c : {Case{VIDIOC_QUERYBUF, "Query buffer #0 failed!\n"},
                          Case{VIDIOC_QBUF, "Error: Input/output error buf(0/4)\n"}}) {
        SCOPED_TRACE(c.logged);
        close_camera();
        virtual_camera_reset();
        virtual_camera_refuse_request(c.request);
        LogCapture log;
        const std::string out = play();
        EXPECT_TRUE(played_);
        EXPECT_TRUE(log.contains(c.logged)) << log.all();
        EXPECT_TRUE(has(out, " Playing 1600x1200 image\n")) << out;
    }
    close_camera();
    virtual_camera_reset();
    virtual_camera_refuse_mmap(true);
    // Made after the loop, whose captures are gone by now, so the four messages can only come from
    // this start. Each buffer is tried even though the one before it failed.
    LogCapture log;
    play();
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(log.contains("mmap buffer #" + std::to_string(i) + " failed!\n")) << log.all();
}

// ---- Exposure regimes ----

TEST_F(CameraEngineTest, TheRegimeSwitchesAbove65Milliseconds)
{
    play_and_settle();
    // One exposure change: the exact list of controls the next poll must send, and lines that must
    // be among its output. The steps build on each other, since what is sent depends on the regime
    // the step before left.
    struct Step {
        double exposure;
        std::vector<Control> sent;
        std::vector<const char *> printed;
    };
    const std::vector<Step> steps = {
        // From free run at 1 ms: 65 ms still runs free, so only the time goes.
        {0.065, {{CAM_CID_EXPOSURE_TIME, 65000}}, {"Set exposure time = 0.065.\n"}},
        {0.066,
         kTriggerModes + kHostTimedExposure,
         {"Enter trigger mode.\n", "Use software trigger for trigger mode.\n", "Use START/STOP exposure mode.\n"}},
        // Staying in the trigger regime: each pass exposes, nothing else.
        {0.5, kHostTimedExposure, {}},
        {0.065,
         kFreeRunModes + std::vector<Control>{{CAM_CID_EXPOSURE_TIME, 65000}},
         {"Enter free run mode.\n", "Use ignore trigger for trigger mode.\n", "Use EDGE exposure mode.\n",
          "Set exposure time = 0.065.\n"}},
        {0.02, {{CAM_CID_EXPOSURE_TIME, 20000}}, {"Set exposure time = 0.020.\n"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.exposure);
        ASSERT_TRUE(SetExposure(step.exposure));
        // Cleared between the request and the poll, so the list holds what the poll sends and
        // nothing from before.
        virtual_camera_clear_controls();
        const std::string out = capture_stdout([] { PollCameraDisplay(); });
        EXPECT_EQ(sent_controls(), step.sent);
        for (const char *line : step.printed)
            EXPECT_TRUE(has(out, line)) << line << " in\n" << out;
        EXPECT_EQ(exposure_running, step.exposure);
        const VirtualCameraState st = virtual_camera_state();
        // The limit itself still belongs to free run: 0.065 gives mode 0 and 0.066 gives mode 1.
        EXPECT_EQ(st.trigger_mode, step.exposure > 0.065 ? 1 : 0);
    }
}

TEST_F(CameraEngineTest, TheTriggerRegimeShowsOneFramePerHostTimedExposure)
{
    play_and_settle();
    ASSERT_TRUE(SetExposure(0.1));
    for (int i = 0; i < 3; i++) {
        const int before = g_hook_calls;
        const auto t0 = std::chrono::steady_clock::now();
        // A single call must expose, wait and show its frame, so there is no polling loop here.
        // That is why the call takes at least the 0.1 seconds of the exposure.
        EXPECT_TRUE(PollCameraDisplay());
        EXPECT_EQ(g_hook_calls, before + 1);
        EXPECT_GE(seconds_since(t0), 0.1);
        EXPECT_GE(virtual_camera_state().last_trigger_seconds, 0.1);
    }
}

TEST_F(CameraEngineTest, ANoFrameWaitIsReported)
{
    play_and_settle();
    virtual_camera_set_no_frames(true);
    ASSERT_TRUE(SetExposure(0.1));
    virtual_camera_clear_controls();
    // Frames filled before may still be waiting; the first empty wait says so once.
    for (int i = 0; i < 6 && no_frame_notes() == 0; i++)
        EXPECT_TRUE(PollCameraDisplay());
    EXPECT_EQ(no_frame_notes(), 1u);
}

// ---- Frame reading ----

TEST_F(CameraEngineTest, ADequeueFailurePrintsItsMessageAndTheNextPollProceeds)
{
    play_and_settle();
    struct Case {
        int error;
        const char *logged;
    };
    for (const Case &c : {Case{EIO, "Image grab failed - dequeue !\n"}, Case{EAGAIN, "Try again...\n"}}) {
        SCOPED_TRACE(c.logged);
        LogCapture log;
        // Set before the first poll of the round, so the very first dequeue fails and no frame can
        // be shown before the message is logged.
        virtual_camera_fail_dequeues(1, c.error);
        const int before = g_hook_calls;
        ASSERT_TRUE(poll_until_logged(log, c.logged)) << log.all();
        EXPECT_EQ(g_hook_calls, before);
        EXPECT_TRUE(poll_until_frame());
    }
}

int64_t g_fake_now = 0;
// Stands in for the clock of the message limiter. The test moves it by 1000000 for one second, so
// it counts in microseconds and the test need not wait.
int64_t fake_clock()
{
    return g_fake_now;
}

TEST_F(CameraEngineTest, ACameraReadableWhileEveryDequeueFailsSaysSoOnceASecond)
{
    play_and_settle();
    // A frame waits, and stays: the failing dequeues leave it in place.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (virtual_camera_state().filled == 0 && std::chrono::steady_clock::now() < give_up)
        g_usleep(1000);
    ASSERT_GT(virtual_camera_state().filled, 0);
    // Far more failures than the 301 polls below can use up, so every dequeue in the test fails
    // until the count is set back to 0.
    virtual_camera_fail_dequeues(1000000, EIO);
    g_fake_now = 50000000;
    report_limit_set_clock(fake_clock);
    LogCapture log;
    // Time stands still during these polls, so one message appears and 299 are held back. After
    // the clock moves on a second, the next failure reports them: two messages in all.
    for (int i = 0; i < 300; i++)
        PollCameraDisplay();
    const std::vector<std::string> first = log.messages;
    g_fake_now += 1000000;
    PollCameraDisplay();
    // The real clock and working dequeues come back before the checks. No assertion that could
    // leave the test stands between setting and resetting them, so the fake clock cannot reach the
    // next test.
    report_limit_set_clock(nullptr);
    virtual_camera_fail_dequeues(0, EIO);

    EXPECT_EQ(first, std::vector<std::string>{"Image grab failed - dequeue !\n"}) << log.all();
    EXPECT_EQ(log.messages.back(), "Image grab failed - dequeue ! (299 more since the last report)\n") << log.all();
    EXPECT_EQ(log.messages.size(), 2u) << log.all();
    EXPECT_TRUE(poll_until_frame());
}

// A device whose dequeues fail with an error of neither known kind.
const VideoDeviceOps *g_sim_ops = nullptr;
int g_einval_dequeues = 0;

int einval_dequeue_ioctl(int fd, unsigned long request, void *arg)
{
    // Fails as a system call would, with -1 and errno set, as often as the counter says. Every
    // other request, and each dequeue after that, goes to the simulated camera.
    if (request == VIDIOC_DQBUF && g_einval_dequeues > 0) {
        g_einval_dequeues--;
        errno = EINVAL;
        return -1;
    }
    return g_sim_ops->ioctl(fd, request, arg);
}

TEST_F(CameraEngineTest, AnUnknownDequeueErrorIsReportedAsSuch)
{
    g_sim_ops = virtual_camera_ops();
    // Static because the installed pointer is still in use after the test's body has ended:
    // TearDown closes the camera through these operations.
    static VideoDeviceOps ops;
    ops = *g_sim_ops;
    ops.ioctl = einval_dequeue_ioctl;
    video_device_set_ops(&ops);
    play_and_settle();
    LogCapture log;
    // Set after the camera has settled, so opening it and its first frame go through undisturbed.
    g_einval_dequeues = 1;
    ASSERT_TRUE(poll_until_logged(log, "Unknown error\n")) << log.all();
    EXPECT_TRUE(poll_until_frame());
}

TEST_F(CameraEngineTest, TheLivePollHandsEachFrameToTheHookInPortrait)
{
    play_and_settle();
    ASSERT_TRUE(poll_until_frame());
    // The sensor delivers 1600 x 1200 and the hook gets the turned frame, so width and height
    // change places.
    EXPECT_EQ(g_hook_width, 1200);
    EXPECT_EQ(g_hook_height, 1600);
    EXPECT_TRUE(g_hook_skip);
}

TEST_F(CameraEngineTest, AFrameLargerThanTheBuffersIsRefusedNotCopied)
{
    // The driver reports, and lays its frames out at, a size the buffers
    // were not made for.
    virtual_camera_set_reported_size(2000, 1500);
    // The capture starts before the camera does, because the message about the reported size is
    // logged while PlayCamera runs.
    LogCapture log;
    const std::string out = play();
    ASSERT_TRUE(played_);
    EXPECT_TRUE(has(out, "  dimension = 2000 x 1500\n")) << out;
    EXPECT_EQ(g_nImgSizeX, 1600);
    EXPECT_EQ(g_nImgSizeY, 1200);
    EXPECT_TRUE(log.contains("The driver reports 2000 x 1500 frames; only 1600 x 1200 frames are read.\n"))
        << log.all();

    // Fills the frame buffer with a pattern that must still be there at the end. This catches a
    // partial copy, which the hook's counter would not show.
    memset(g_pImg, 0xA5, kFrameBytes);
    const int before = g_hook_calls;
    // 2000 x 1500 gives 3000000 bytes at one byte per pixel, against a buffer of 1600 x 1200 =
    // 1920000. The 12-bit still further down doubles both numbers.
    const std::string refused = "A frame of 3000000 bytes does not fit the 1920000-byte frame buffer; it is dropped.\n";
    ASSERT_TRUE(poll_until_logged(log, refused)) << log.all();
    // And the next frames too: each comes back to the driver (the same
    // message comes again, once a second with its count).
    log.messages.clear();
    // Ends in the opening bracket of the count, so it matches the repeated report and not the
    // first one.
    const std::string again = "A frame of 3000000 bytes does not fit the 1920000-byte frame buffer; it is dropped. (";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (log.count_starting(again) == 0 && std::chrono::steady_clock::now() < give_up) {
        PollCameraDisplay();
        g_usleep(100);
    }
    ASSERT_EQ(log.count_starting(again), 1u) << log.all();
    EXPECT_EQ(g_hook_calls, before);
    EXPECT_TRUE(std::all_of(g_pImg, g_pImg + kFrameBytes, [](guchar v) { return v == 0xA5; }));

    // The 12-bit still of that driver is refused the same way.
    guint16 *raw = OneShotCapture_16bit(0.1);
    EXPECT_EQ(raw, nullptr);
    // The result is released even where null is expected, so a failing check does not leak it.
    // g_free accepts null.
    g_free(raw);
    EXPECT_TRUE(log.contains(
        "A frame of 6000000 bytes does not fit the 3840000-byte frame buffer; it is dropped.\n"))
        << log.all();
}

// ---- The picture in the camera area ----

TEST_F(CameraEngineTest, TheLiveFrameReachesTheCameraAreaThroughSharedMemory)
{
    EXPECT_TRUE(has(init_output_, "XVideo extension is found.\n")) << init_output_;
    const std::string out = play();
    ASSERT_TRUE(played_);
    EXPECT_TRUE(has(out, "using XShm extension\n")) << out;
    EXPECT_TRUE(has(out, "XServer ShmAttached to 0x")) << out;
    EXPECT_TRUE(has(out, "XCreateGC successful\n")) << out;

    ASSERT_TRUE(SetExposure(0.01));
    ASSERT_TRUE(poll_until_frame());
    ASSERT_TRUE(poll_until_frame());
    // Blue is not a grey, so no frame can produce it. If the window equals the grey picture
    // afterwards, the engine has painted every pixel since.
    area_.paint(0x0000FF);
    ASSERT_TRUE(poll_until_frame());
    const std::vector<uint32_t> shown = area_.read();
    EXPECT_EQ(shown, as_pixels(ximage_buf_tmp));
    // The masked rows at the top and bottom of the view are grey 47.
    EXPECT_EQ(shown[0], grey(47));
    EXPECT_EQ(shown[kViewSamples - 1], grey(47));

    // The refresh worker's put shows the same picture again.
    area_.paint(0x0000FF);
    PollCameraDisplay_one();
    EXPECT_EQ(area_.read(), shown);
}

TEST_F(CameraEngineTest, WhileFrozenTheShownPictureStays)
{
    play_and_settle();
    ASSERT_TRUE(poll_until_frame());
    s_freeze = true;
    // The picture of the last frame, whatever comes next.
    memset(ximage_buf, 0, kViewBufferBytes);
    area_.paint(0x0000FF);
    ASSERT_TRUE(poll_until_frame());
    // Black is neither the blue just painted nor the grey 47 of a live picture's masked rows, so
    // it can only come from the zeroed buffer.
    EXPECT_TRUE(area_.all(0x000000));
}

TEST_F(CameraEngineTest, PausedGammaChangesRepaintOnce)
{
    play_and_settle();
    ASSERT_TRUE(SetExposure(0.01));
    ASSERT_TRUE(poll_until_frame());
    ASSERT_TRUE(poll_until_frame());
    s_freeze = true;
    ASSERT_TRUE(CameraPause(TRUE));
    // The first paused pass always refreshes.
    EXPECT_FALSE(PollCameraDisplay());
    const std::vector<uint32_t> linear = area_.read();
    ASSERT_FALSE(linear.empty());

    // Black serves as a marker here: a repaint would bring back the picture, whose masked rows are
    // not black.
    area_.paint(0x000000);
    EXPECT_FALSE(PollCameraDisplay());
    EXPECT_TRUE(area_.all(0x000000)) << "repainted without a gamma change";

    // The argument is in tenths, so 20 means a gamma of 2.0, the value given to gamma_sample
    // below.
    SetGamma(20);
    EXPECT_FALSE(PollCameraDisplay());
    const std::vector<uint32_t> curved = area_.read();
    ASSERT_EQ(curved.size(), linear.size());
    size_t changed = 0;
    for (size_t i = 0; i < linear.size(); i++) {
        const uint8_t v = uint8_t(linear[i] & 0xFF);
        // An assertion, so the first wrong pixel ends the test instead of one failure being
        // printed for each of the 270000.
        ASSERT_EQ(curved[i], grey(gamma_sample(v, 2.0))) << "pixel " << i;
        // The curve leaves some values as they are, such as 0 and 255. Counting the changed pixels
        // keeps the comparison from passing on a picture the curve does not alter.
        changed += (curved[i] != linear[i]) ? 1 : 0;
    }
    EXPECT_GT(changed, 0u);

    area_.paint(0x000000);
    EXPECT_FALSE(PollCameraDisplay());
    EXPECT_TRUE(area_.all(0x000000)) << "repainted twice for one gamma change";
}

TEST_F(CameraEngineTest, ALiveGammaChangeLeavesTheLivePictureAlone)
{
    play_and_settle();
    ASSERT_TRUE(SetExposure(0.01));
    ASSERT_TRUE(poll_until_frame());
    SetGamma(20);
    ASSERT_TRUE(poll_until_frame());
    EXPECT_EQ(area_.read(), as_pixels(ximage_buf_tmp));
    // The reduced picture is the frame's own, without the curve.
    std::vector<guchar> plane(kPlaneBytes), view(kViewSamples);
    // Builds the expected picture from the turned frame in the same two steps, first to the plane
    // and then to the view, with no gamma in either.
    reduce_image_half_plain(plane.data(), g_pImg_CClock, i_mask_size);
    reduce_image_other_plain(view.data(), plane.data());
    EXPECT_EQ(0, memcmp(view.data(), ximage_buf_tmp, kViewSamples));
}

// The repaint of the toolkit's camera area: the plane with the gamma curve,
// scaled to the view.
TEST_F(CameraEngineTest, TheRepaintShowsThePlaneWithGammaAppliedOnce)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, kViewWidth, kViewHeight);
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_widget_show_all(window);
    // The events have to be handled before the area's X window is asked for, so that the toolkit
    // has finished showing it.
    process_pending_events();

    capture_stdout([&] { played_ = PlayCamera(GDK_WINDOW_XID(gtk_widget_get_window(area))); });
    ASSERT_TRUE(played_);
    ASSERT_TRUE(poll_until_frame());

    // A frame of one grey, paused with gamma 2: 47 outside the band.
    {
        // The lock covers the write to the turned frame and ends with the block, so it is not held
        // during the pause and the repaints that follow.
        WriterLock lock(xvimage_lock);
        memset(g_pImg_CClock, 128, kFrameBytes);
    }
    SetGamma(20);
    s_freeze = true;
    ASSERT_TRUE(CameraPause(TRUE));
    // 255 x (128 / 255)^2 is 64.25 and 255 x (47 / 255)^2 is 8.66, cut to 64 and 8. A curve
    // applied twice would give 16 in the band, so the check can tell once from twice.
    const uint8_t band = gamma_sample(128, 2.0), masked = gamma_sample(47, 2.0);
    ASSERT_EQ(band, 64);
    ASSERT_EQ(masked, 8);

    auto check = [&](const char *what) {
        SCOPED_TRACE(what);
        camera_area_expose_callback(area, nullptr, nullptr);
        // The repaint's requests must have reached the server before the window's pixels are read
        // back.
        gdk_flush();
        GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(area), nullptr, 0, 0, 0, 0,
                                                       kViewWidth, kViewHeight);
        ASSERT_NE(shot, nullptr);
        const guchar *px = gdk_pixbuf_get_pixels(shot);
        const int stride = gdk_pixbuf_get_rowstride(shot), n = gdk_pixbuf_get_n_channels(shot);
        for (int y : {10, 140, 160, 300, 440, 460, 590})
            for (int x : {0, 100, 449}) {
                const guchar *p = px + y * stride + x * n;
                // Half of the 600 view rows are shown, with 150 masked above and below. The
                // sampled rows 140, 160, 440 and 460 lie ten rows to either side of the two edges.
                const uint8_t want = (y >= 150 && y < 450) ? band : masked;
                EXPECT_EQ(p[0], want) << x << "," << y;
                EXPECT_EQ(p[1], want) << x << "," << y;
                EXPECT_EQ(p[2], want) << x << "," << y;
            }
        g_object_unref(shot);
    };
    check("after the pause");
    // Rebuilt from the frame when the mask moved: the same picture.
    camera_area_invalidate_from_source = true;
    check("rebuilt from the frame");
    // The repaint clears the request once it has rebuilt the plane, so later repaints need not do
    // it again.
    EXPECT_FALSE(camera_area_invalidate_from_source);

    CameraPause(FALSE);
    gtk_widget_destroy(window);
    process_pending_events();
}

TEST_F(CameraEngineTest, TheRepaintDoesNothingWithoutAWindow)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, kViewWidth, kViewHeight);
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_widget_show_all(window);
    process_pending_events();
    // Zero means no window: the camera opens and streams, but there is nothing to draw into.
    capture_stdout([&] { played_ = PlayCamera(0); });
    ASSERT_TRUE(played_);
    camera_area_invalidate_from_source = true;
    EXPECT_FALSE(camera_area_expose_callback(area, nullptr, nullptr));
    // Nothing was taken from the frame.
    EXPECT_TRUE(camera_area_invalidate_from_source);
    gtk_widget_destroy(window);
    process_pending_events();
}

TEST_F(CameraEngineTest, APutIntoAWindowDestroyedUnderItDoesNotEndTheProgram)
{
    // At shutdown the toolkit may destroy the camera area before the
    // workers stop; the toolkit's own X error handler would end the
    // program on the engine's failed put.
    GtkWidget *window = gtk_window_new(GTK_WINDOW_POPUP);
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, kViewWidth, kViewHeight);
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_widget_show_all(window);
    process_pending_events();
    capture_stdout([&] { played_ = PlayCamera(GDK_WINDOW_XID(gtk_widget_get_window(area))); });
    ASSERT_TRUE(played_);
    ASSERT_TRUE(poll_until_frame());

    gtk_widget_destroy(window);
    process_pending_events();
    // Makes sure the server has carried out the destruction, so the engine's next put really meets
    // a window that no longer exists.
    gdk_flush();
    LogCapture log;
    PollCameraDisplay_one();
    // Frames must still be read and handed to the hook although none of them can be shown.
    ASSERT_TRUE(poll_until_frame());
    EXPECT_FALSE(log.messages.empty());
    // The error's own text comes first in the message and is not fixed here, so only its ending is
    // looked for.
    EXPECT_TRUE(has(log.all(), "on the camera display\n")) << log.all();
}

// ---- Pause ----

TEST_F(CameraEngineTest, PausingTwiceStopsTheStreamOnce)
{
    play_and_settle();
    std::string out = capture_stdout([] { EXPECT_TRUE(CameraPause(TRUE)); });
    EXPECT_TRUE(has(out, "Camera paused!\n")) << out;
    EXPECT_TRUE(camera_paused);
    EXPECT_FALSE(virtual_camera_state().streaming);
    const std::vector<Control> on_pause = {{CAM_CID_ON_PAUSE, 0}};
    EXPECT_EQ(sent_controls(), on_pause);

    // No second stop and no second drain: a drain would print or note an
    // empty wait.
    virtual_camera_clear_controls();
    out = capture_stdout([] { EXPECT_TRUE(CameraPause(TRUE)); });
    EXPECT_EQ(out, "");
    // The raw record is checked and not sent_controls, which would hide refused controls and
    // no-frame notes.
    EXPECT_TRUE(virtual_camera_controls().empty());

    // Paused, nothing is read from the device.
    const int before = g_hook_calls;
    EXPECT_FALSE(PollCameraDisplay());
    EXPECT_EQ(g_hook_calls, before);

    out = capture_stdout([] { EXPECT_TRUE(CameraPause(FALSE)); });
    EXPECT_TRUE(has(out, "Camera resumed!\n")) << out;
    EXPECT_FALSE(camera_paused);
    EXPECT_TRUE(virtual_camera_state().streaming);
    out = capture_stdout([] { EXPECT_TRUE(CameraPause(FALSE)); });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(poll_until_frame());
}

TEST_F(CameraEngineTest, TheResumeSendsTheRegimeOfTheRequestedExposure)
{
    play_and_settle();
    // The exposure asked for during the pause, and the exact controls the resume must send. The
    // trigger case has no start and stop, because the exposures come with the polls.
    struct Case {
        double exposure;
        std::vector<Control> sent;
    };
    for (const Case &c : {Case{0.065, kFreeRunModes + std::vector<Control>{{CAM_CID_EXPOSURE_TIME, 65000}}},
                          Case{0.066, kTriggerModes}}) {
        SCOPED_TRACE(c.exposure);
        ASSERT_TRUE(CameraPause(TRUE));
        ASSERT_TRUE(SetExposure(c.exposure));
        // Leaves out what the pause itself sent, so the list begins with the resume.
        virtual_camera_clear_controls();
        ASSERT_TRUE(CameraPause(FALSE));
        EXPECT_EQ(sent_controls(), c.sent);
    }
}

TEST_F(CameraEngineTest, ARefusedStreamStopOrStartLeavesThePauseAsItWas)
{
    play_and_settle();
    virtual_camera_refuse_request(VIDIOC_STREAMOFF);
    EXPECT_FALSE(CameraPause(TRUE));
    EXPECT_FALSE(camera_paused);
    // The second argument lifts the refusal again, so the pause below can succeed.
    virtual_camera_refuse_request(VIDIOC_STREAMOFF, false);

    ASSERT_TRUE(CameraPause(TRUE));
    virtual_camera_refuse_request(VIDIOC_STREAMON);
    EXPECT_FALSE(CameraPause(FALSE));
    // The flag follows the stream: it changes only when the device has accepted the stop or the
    // start. Otherwise the engine would take a stopped stream for a running one, or the reverse.
    EXPECT_TRUE(camera_paused);
    EXPECT_FALSE(CameraPauseResume());
    virtual_camera_refuse_request(VIDIOC_STREAMON, false);
    EXPECT_TRUE(CameraPause(FALSE));
}

TEST_F(CameraEngineTest, PauseResumeRestartsTheStreamButKeepsThePause)
{
    play_and_settle();
    ASSERT_TRUE(CameraPause(TRUE));
    const std::string out = capture_stdout([] { EXPECT_TRUE(CameraPauseResume()); });
    EXPECT_TRUE(has(out, "Camera resumed only!\n")) << out;
    EXPECT_TRUE(camera_paused);
    // The stream runs while camera_paused still holds, so polls return false and show nothing.
    EXPECT_TRUE(virtual_camera_state().streaming);
    const int before = g_hook_calls;
    EXPECT_FALSE(PollCameraDisplay());
    EXPECT_EQ(g_hook_calls, before);
}

// ---- Stills ----

TEST_F(CameraEngineTest, A12BitStillSwitchesToY12AndBack)
{
    play_and_settle();
    // Long stills are taken in the trigger regime, where the live view goes
    // on afterwards.
    ASSERT_TRUE(SetExposure(0.1));
    ASSERT_TRUE(poll_until_frame());
    std::string out;
    guint16 *raw = nullptr;
    out = capture_stdout([&] { raw = OneShotCapture_16bit(0.1); });
    ASSERT_NE(raw, nullptr) << out;
    for (const char *line :
         {"********* Changing to Y12 ************\n", "Unmap buffers[0] successfully!\n",
          "Free buffers by REQBUFS successfully!\n", "Set format to Y12  for capturing image!\n",
          "Change to Y12 successully!\n", "Success: in QBUF 3/4\n", "OneShotCapture 16 bit got a frame!\n",
          "bytes of frame!\n", "********* Changing to Grey 8-bit ************\n",
          "Set format to GREY for capturing image!\n", "Change to Grey 8-bit successully!\n"})
        EXPECT_TRUE(has(out, line)) << line << " in\n" << out;
    EXPECT_TRUE(has(out, " - 3840000 bytes of frame!\n")) << out;
    // One sample per pixel, so kFrameBytes, the size of the 8-bit frame, is also the number of
    // 16-bit samples. 4095 is the most 12 bits can hold, and a top value above 255 rules out plain
    // 8-bit data.
    const guint16 top = *std::max_element(raw, raw + kFrameBytes);
    EXPECT_LE(top, 4095);
    EXPECT_GT(top, 255) << "not 12-bit samples";
    g_free(raw);

    const VirtualCameraState st = virtual_camera_state();
    EXPECT_EQ(st.pixelformat, uint32_t(V4L2_PIX_FMT_GREY));
    EXPECT_EQ(st.mapped, 4);
    // Each buffer is either waiting to be filled or filled, so the still has given all four back
    // to the driver.
    EXPECT_EQ(st.queued + st.filled, 4);
    // The live view goes on in 8 bit.
    EXPECT_TRUE(poll_until_frame());
}

TEST_F(CameraEngineTest, AStillThatGetsNoFrameReturnsNullAfterItsWaitAndLeavesGrey)
{
    play_and_settle();
    ASSERT_TRUE(SetExposure(0.1));
    ASSERT_TRUE(poll_until_frame());
    virtual_camera_set_no_frames(true);
    // The attempts grow with the exposure, thirty for each second: 3 for 0.1 and 15 for 0.5. Each
    // attempt that finds nothing leaves one no-frame note.
    struct Case {
        double exposure;
        bool twelve_bit;
        size_t attempts;
        const char *logged;
    };
    for (const Case &c : {Case{0.1, true, 3, "Waiting for a frame timeout!(16bit)"},
                          Case{0.5, false, 15, "Waiting for a frame timeout!(8bit)"}}) {
        SCOPED_TRACE(c.logged);
        LogCapture log;
        // The notes are counted per case, so those of the previous case must go first.
        virtual_camera_clear_controls();
        const auto t0 = std::chrono::steady_clock::now();
        if (c.twelve_bit) {
            guint16 *raw = OneShotCapture_16bit(c.exposure);
            EXPECT_EQ(raw, nullptr);
            g_free(raw);
        } else {
            GdkPixbuf *still = OneShotCapture(c.exposure);
            EXPECT_EQ(still, nullptr);
            if (still != nullptr)
                g_object_unref(still);
        }
        EXPECT_GE(seconds_since(t0), c.exposure);
        EXPECT_TRUE(log.contains(c.logged)) << log.all();
        EXPECT_EQ(no_frame_notes(), c.attempts);
        EXPECT_EQ(virtual_camera_state().pixelformat, uint32_t(V4L2_PIX_FMT_GREY));
        EXPECT_EQ(virtual_camera_state().mapped, 4);
    }
    virtual_camera_set_no_frames(false);
    ASSERT_TRUE(SetExposure(0.01));
    EXPECT_TRUE(poll_until_frame());
}

TEST_F(CameraEngineTest, A12BitStillWhoseFormatIsRefusedReadsNothingAndGoesBackToGrey)
{
    play_and_settle();
    virtual_camera_refuse_format(V4L2_PIX_FMT_Y12);
    virtual_camera_clear_controls();
    guint16 *raw = nullptr;
    const std::string out = capture_stdout([&] { raw = OneShotCapture_16bit(0.1); });
    EXPECT_EQ(raw, nullptr);
    g_free(raw);
    EXPECT_FALSE(has(out, "Change to Y12 successully!\n")) << out;
    EXPECT_TRUE(has(out, "Change to Grey 8-bit successully!\n")) << out;
    // The refused format stops the still before any trigger is sent: there are no buffers that
    // could take the exposed frame.
    EXPECT_TRUE(sent_controls().empty()) << "exposed without buffers";
    EXPECT_EQ(virtual_camera_state().pixelformat, uint32_t(V4L2_PIX_FMT_GREY));
    EXPECT_TRUE(poll_until_frame());
}

TEST_F(CameraEngineTest, An8BitStillIsTriggeredRunThroughTheHookAndCutToTheBand)
{
    play_and_settle();
    ASSERT_TRUE(CameraPause(TRUE));
    SetBeforeDisplayCallback(marking_hook);
    virtual_camera_clear_controls();
    const int before = g_hook_calls;
    GdkPixbuf *still = nullptr;
    const std::string out = capture_stdout([&] { still = OneShotCapture(0.1); });
    ASSERT_NE(still, nullptr) << out;
    EXPECT_TRUE(has(out, "OneShotCapture got a frame!\n")) << out;
    EXPECT_EQ(sent_controls(), kTriggerModes + kHostTimedExposure);
    EXPECT_EQ(g_hook_calls, before + 1);
    // Live frames pass TRUE here, a still passes FALSE, so a hook can tell the two apart.
    EXPECT_FALSE(g_hook_skip);
    EXPECT_EQ(gdk_pixbuf_get_width(still), 1200);
    EXPECT_EQ(gdk_pixbuf_get_height(still), 800);
    // Three bytes for each of 1200 pixels, without padding. The offsets below rely on that.
    EXPECT_EQ(gdk_pixbuf_get_rowstride(still), 3600);
    EXPECT_EQ(gdk_pixbuf_get_n_channels(still), 3);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(still));
    const guchar *px = gdk_pixbuf_get_pixels(still);
    // The band's first row, marked by the hook.
    EXPECT_TRUE(std::all_of(px, px + 3600, [](guchar v) { return v == 200; }));
    // The rest is the frame turned to portrait.
    for (int y : {1, 400, 799})
        for (int x : {0, 600, 1199}) {
            const guchar v = g_pImg_CClock[size_t(400 + y) * 1200 + x];
            EXPECT_EQ(px[y * 3600 + x * 3], v);
            // Portrait row r, column x comes from sensor row x, column 1599 - r. For y = 1 and x =
            // 600 that is portrait row 401, so sensor row 600, column 1198. Row 0 of the still is
            // left out because the hook has overwritten it.
            EXPECT_EQ(g_pImg[size_t(x) * 1600 + (1599 - (400 + y))], v);
        }
    g_object_unref(still);
    // The device is left in the trigger regime.
    EXPECT_EQ(virtual_camera_state().trigger_mode, 1);
}

TEST_F(CameraEngineTest, AGarbageFrameBeforeAn8BitStillIsDropped)
{
    play_and_settle();
    ASSERT_TRUE(CameraPause(TRUE));
    // A paused camera still answers a trigger: that frame is stale for the
    // still that follows.
    send_trigger_sequence();
    // Leaves one filled frame in the device, which the still must throw away instead of returning
    // it as its own.
    host_timed_exposure(0.001);
    GdkPixbuf *still = nullptr;
    const std::string out = capture_stdout([&] { still = OneShotCapture(0.05); });
    EXPECT_TRUE(has(out, "Drop a garbage frame!\n")) << out;
    ASSERT_NE(still, nullptr);
    g_object_unref(still);
}

// ---- Stills from the last frame ----

// A portrait frame whose rows tell where they come from, and the sensor's
// frame it was turned from.
void fill_portrait_rows()
{
    WriterLock lock(xvimage_lock);
    // Each row holds its own number modulo 256, so a sample tells which row it was taken from: row
    // 400 holds 144.
    for (int y = 0; y < 1600; y++)
        memset(g_pImg_CClock + size_t(y) * 1200, y % 256, 1200);
    // The sensor's frame is filled by the reverse of the turn: column x becomes portrait row 1599
    // - x. Both buffers then show the same picture, whichever of them a function reads.
    for (int row = 0; row < 1200; row++)
        for (int x = 0; x < 1600; x++)
            g_pImg[size_t(row) * 1600 + x] = guchar((1599 - x) % 256);
}

TEST_F(CameraEngineTest, StillsAreCutToTheMaskBand)
{
    play_and_settle();
    fill_portrait_rows();
    // The mask in percent, the rows it leaves and the first of them. The band is centred: 75
    // leaves 1200 of 1600 rows, with 200 cut off at the top and 200 at the bottom.
    struct Case {
        double mask;
        int rows;
        int first_row;
    };
    for (const Case &c : {Case{100.0, 1600, 0}, Case{50.0, 800, 400}, Case{75.0, 1200, 200}}) {
        SCOPED_TRACE(c.mask);
        i_mask_size = c.mask;
        EXPECT_EQ(GetLastRAWImage_width(), 1200);
        EXPECT_EQ(GetLastRAWImage_height(), c.rows);

        GdkPixbuf *still = GetStillImage();
        ASSERT_NE(still, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(still), 1200);
        EXPECT_EQ(gdk_pixbuf_get_height(still), c.rows);
        const guchar *px = gdk_pixbuf_get_pixels(still);
        for (int y : {0, c.rows / 2, c.rows - 1})
            EXPECT_EQ(px[size_t(y) * 3600 + 3], (c.first_row + y) % 256) << y;
        g_object_unref(still);

        for (guint16 *(*get)() : {GetRAW8Image, GetRAW8Image_freeze}) {
            guint16 *raw = get();
            ASSERT_NE(raw, nullptr);
            // The 8-bit samples are multiplied by 16 to reach the 12-bit range. With the mask at
            // 75 and y = 600 the source is row 800, which holds 32, so the raw value is 512.
            for (int y : {0, c.rows / 2, c.rows - 1})
                EXPECT_EQ(raw[size_t(y) * 1200 + 7], ((c.first_row + y) % 256) * 16) << y;
            const size_t used = size_t(c.rows) * 1200;
            // The raw buffer has room for the full frame whatever the mask, and the part behind
            // the band must be zero. At 100 percent that part is empty and the check passes by
            // itself.
            EXPECT_TRUE(std::all_of(raw + used, raw + kFrameBytes, [](guint16 v) { return v == 0; }));
            g_free(raw);
        }
    }
}

TEST_F(CameraEngineTest, FullScaleBecomes4080InTheRawStills)
{
    play_and_settle();
    {
        WriterLock lock(xvimage_lock);
        // Both buffers are filled, so the result does not depend on which of them a getter reads.
        memset(g_pImg_CClock, 255, kFrameBytes);
        memset(g_pImg, 255, kFrameBytes);
    }
    i_mask_size = 100.0;
    struct Case {
        gint gamma_tenths;
        guint16 raw8;
    };
    // 4095 x (4080 / 4095) ^ 2 = 4080^2 / 4095 = 4065.05; ^ 0.5: the root of
    // 4080 x 4095 = 4087.49 (4087^2 = 16703569 < 16707600 < 4088^2).
    for (const Case &c : {Case{10, 4080}, Case{20, 4065}, Case{5, 4087}}) {
        SCOPED_TRACE(c.gamma_tenths);
        SetGamma(c.gamma_tenths);
        guint16 *raw = GetRAW8Image();
        guint16 *frozen = GetRAW8Image_freeze();
        ASSERT_NE(raw, nullptr);
        ASSERT_NE(frozen, nullptr);
        EXPECT_TRUE(std::all_of(raw, raw + kFrameBytes, [&](guint16 v) { return v == c.raw8; }));
        // 255 x 16 = 4080 for every gamma in the table: the frozen variant leaves the curve out,
        // whereas GetRAW8Image applies it.
        EXPECT_TRUE(std::all_of(frozen, frozen + kFrameBytes, [](guint16 v) { return v == 4080; }));
        g_free(raw);
        g_free(frozen);
    }
}

TEST_F(CameraEngineTest, TheStillPixbufCarriesTheGammaCurve)
{
    play_and_settle();
    fill_portrait_rows();
    i_mask_size = 100.0;
    SetGamma(24);
    GdkPixbuf *still = GetStillImage();
    ASSERT_NE(still, nullptr);
    const guchar *px = gdk_pixbuf_get_pixels(still);
    // Row 1000 holds 232, and 0 and 255 are the ends of the curve. The three colour samples are
    // checked one by one, since the still is grey stored as RGB.
    for (int y : {0, 100, 128, 255, 1000}) {
        const guchar want = gamma_sample(uint8_t(y % 256), 2.4);
        EXPECT_EQ(px[size_t(y) * 3600 + 0], want);
        EXPECT_EQ(px[size_t(y) * 3600 + 1], want);
        EXPECT_EQ(px[size_t(y) * 3600 + 2], want);
    }
    g_object_unref(still);
}

TEST_F(CameraEngineTest, WithoutAFrameSinceTheCameraOpenedThereIsNoStill)
{
    // A fault set before the camera is started, and whether PlayCamera still succeeds with it.
    struct Case {
        const char *name;
        void (*fault)();
        bool opens;
    };
    for (const Case &c : {Case{"absent", [] { virtual_camera_set_absent(true); }, false},
                          Case{"no frame yet", [] { virtual_camera_set_no_frames(true); }, true}}) {
        SCOPED_TRACE(c.name);
        close_camera();
        virtual_camera_reset();
        // Applied after the reset, which would undo it, and before the start, so not a single
        // frame can slip through.
        c.fault();
        play();
        ASSERT_EQ(played_, c.opens);
        for (int i = 0; c.opens && i < 5; i++)
            PollCameraDisplay();
        GdkPixbuf *still = GetStillImage();
        EXPECT_EQ(still, nullptr) << "a still of the zeroed frame buffer";
        if (still != nullptr)
            g_object_unref(still);
        for (guint16 *(*get)() : {GetRAW8Image, GetRAW8Image_freeze}) {
            guint16 *raw = get();
            EXPECT_EQ(raw, nullptr);
            g_free(raw);
        }
    }
}

// ---- Stopping ----

TEST_F(CameraEngineTest, StopCameraFreesTheBuffers)
{
    play_and_settle();
    const std::string out = capture_stdout([] { EXPECT_TRUE(StopCamera()); });
    EXPECT_TRUE(has(out, "Free buffers.\n")) << out;
    const VirtualCameraState st = virtual_camera_state();
    EXPECT_FALSE(st.streaming);
    EXPECT_EQ(st.buffers, 0);
    EXPECT_EQ(st.mapped, 0);
    // Stopping gives up the stream and the buffers but not the descriptor, which close_camera
    // closes in a step of its own.
    EXPECT_TRUE(st.open);
}

TEST_F(CameraEngineTest, ARefusedStreamStopFailsTheStop)
{
    play_and_settle();
    virtual_camera_refuse_request(VIDIOC_STREAMOFF);
    EXPECT_FALSE(StopCamera());
    // The buffers stay allocated when the stream could not be stopped, so a later stop can still
    // free them.
    EXPECT_EQ(virtual_camera_state().buffers, 4);
    // Lifted before the test ends, because TearDown stops the camera once more and needs that to
    // work.
    virtual_camera_refuse_request(VIDIOC_STREAMOFF, false);
}

} // namespace

// The camera worker and the display-refresh worker, with the real engine on
// the simulated camera.
//
// The device calls go through a thin layer over the simulated device that
// can hold the worker inside its wait for a frame: the first step of every
// live pass. Counting those waits counts passes, so each check below says
// "by the next pass" exactly, without timing anything.
// GoogleTest before the X headers, whose macros (None, Bool) break its own.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "camera/camera_controls.h"
#include "platform/video_device.h"
#include "shell/camera_worker.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "shell/workers.h"
#include "sim/virtual_camera.h"
#include "tests/support/temp_root.h"
#include "tests/unit/toolkit_environment.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

::testing::Environment *const toolkit = add_toolkit_environment();

using std::chrono::seconds;

// Long enough for any pass on a loaded machine; a wait that runs out is a
// worker that never got there.
constexpr auto kPatience = seconds(20);

// The simulated device's calls, with a gate in front of its poll and a
// record of the stream requests.
class DeviceGate {
public:
    static DeviceGate &get()
    {
        static DeviceGate gate;
        return gate;
    }

    void install()
    {
        const VideoDeviceOps *sim = virtual_camera_ops();
        sim_ = *sim;
        ops_ = *sim;
        ops_.poll = [](pollfd *fds, nfds_t n, int timeout) { return get().poll(fds, n, timeout); };
        ops_.ioctl = [](int fd, unsigned long request, void *arg) { return get().ioctl(fd, request, arg); };
        video_device_set_ops(&ops_);
    }

    // Closes the gate: the next waits for a frame stop in front of it.
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        permits_ = 0;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        permits_ = -1;
        changed_.notify_all();
    }
    // Lets exactly one held wait through; the gate stays closed behind it.
    void let_one_through()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        permits_ = 1;
        changed_.notify_all();
    }

    // Waits until `count` waits have arrived at the gate in all.
    bool wait_for_arrivals(unsigned long count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return arrivals_ >= count; });
    }
    // Waits until a wait is held at the gate; returns the arrivals so far.
    unsigned long wait_until_held()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Held for good: no pass let through is still on its way out.
        EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return held_ > 0 && permits_ == 0; }))
            << "the camera worker never came back to wait for a frame";
        return arrivals_;
    }
    unsigned long arrivals()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrivals_;
    }

    struct StreamRequest {
        unsigned long request;
        bool os_freeze; // the acknowledgement when the request was made
    };
    std::vector<StreamRequest> stream_requests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stream_requests_;
    }
    unsigned long ioctls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ioctls_;
    }
    void clear_records()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stream_requests_.clear();
        ioctls_ = 0;
    }

    // A live pass's wait for a frame (the one that also waits for a ring)
    // gets no answer from the device: only a ring ends it.
    void stretch_live_waits(bool on)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stretch_ = on;
        stretched_any_ = false;
    }
    // A wait was stretched: a live pass waited for a ring beside the device.
    bool stretched_any()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stretched_any_;
    }

    // Runs once, on the worker, right after the device took a gain.
    void after_next_gain(std::function<void()> action)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        after_gain_ = std::move(action);
    }

private:
    int poll(pollfd *fds, nfds_t n, int timeout)
    {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++arrivals_;
            ++held_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return permits_ != 0; });
            if (permits_ > 0)
                --permits_;
            --held_;
            if (stretch_ && n == 2) {
                stretched_any_ = true;
                fds[0].revents = 0;
                lock.unlock();
                return sim_.poll(fds + 1, 1, -1);
            }
        }
        return sim_.poll(fds, n, timeout);
    }

    int ioctl(int fd, unsigned long request, void *arg)
    {
        const int r = sim_.ioctl(fd, request, arg);
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++ioctls_;
            if (request == VIDIOC_STREAMON || request == VIDIOC_STREAMOFF)
                stream_requests_.push_back({request, os_freeze.load()});
            if (request == VIDIOC_S_CTRL && static_cast<v4l2_control *>(arg)->id == V4L2_CID_GAIN)
                action.swap(after_gain_);
        }
        if (action)
            action();
        return r;
    }

    VideoDeviceOps sim_{}, ops_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    int permits_ = -1; // -1 open, else the waits still let through
    unsigned long arrivals_ = 0;
    int held_ = 0;
    bool stretch_ = false, stretched_any_ = false;
    unsigned long ioctls_ = 0;
    std::vector<StreamRequest> stream_requests_;
    std::function<void()> after_gain_;
};

std::vector<int32_t> gains_sent()
{
    std::vector<int32_t> gains;
    for (const VirtualCameraControl &c : virtual_camera_controls())
        if (c.id == V4L2_CID_GAIN)
            gains.push_back(c.value);
    return gains;
}

// Asks for a gain and waits until the device got it: the pass that served it
// began after the request was written.
bool serve_marker_gain(int gain)
{
    s_gain = gain;
    s_gain_changed = true;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
        const auto gains = gains_sent();
        if (!gains.empty() && gains.back() == gain)
            return true;
    }
    return false;
}

// The pixel at (10, 10) of the camera area, as the server has it.
unsigned long camera_area_pixel()
{
    gdk_threads_enter();
    Display *d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XImage *image = XGetImage(d, GDK_WINDOW_XID(gtk_widget_get_window(ccdimage)), 10, 10, 1, 1, AllPlanes, ZPixmap);
    gdk_threads_leave();
    if (image == nullptr)
        return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

// Waits until the camera area shows the masked rows' grey (47) at (10, 10).
bool camera_area_shows_mask_grey()
{
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;)
        if (camera_area_pixel() == 0x2f2f2f)
            return true;
    return false;
}

bool icon_visible(GtkWidget *icon)
{
    gdk_threads_enter();
    const bool visible = gtk_widget_get_visible(icon) != FALSE;
    gdk_threads_leave();
    return visible;
}

// The camera area and the saturation icon, as the main window has them.
struct CameraWindow {
    GtkWidget *window = nullptr;

    CameraWindow()
    {
        gdk_threads_enter();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget *box = gtk_fixed_new();
        ccdimage = gtk_drawing_area_new();
        gtk_widget_set_size_request(ccdimage, kViewWidth, kViewHeight);
        img_saturation = gtk_image_new();
        gtk_fixed_put(GTK_FIXED(box), ccdimage, 0, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show_all(window);
        gtk_widget_hide(img_saturation);
        gtk_fixed_put(GTK_FIXED(box), img_saturation, kViewWidth, 0);
        gdk_flush();
        gdk_threads_leave();
    }
    ~CameraWindow()
    {
        gdk_threads_enter();
        gtk_widget_destroy(window);
        ccdimage = img_saturation = nullptr;
        gdk_threads_leave();
    }
};

void reset_requests()
{
    s_freeze = os_freeze = false;
    s_integ_level_changed = s_gain_changed = s_gamma_changed = false;
    b_saturated = false;
    saver_flag = false;
    i_mask_size = 50.0;
}

// Waits until the condition holds; false when it never did.
bool wait_until(const std::function<bool()> &condition)
{
    for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
        if (condition())
            return true;
        g_usleep(1000);
    }
    return condition();
}

// Joins a worker from a test thread that does not hold the toolkit lock.
void join_worker(GThread *&tag, std::atomic<bool> &terminated)
{
    terminated = true;
    if (tag != nullptr)
        g_thread_join(tag);
    tag = nullptr;
}

} // namespace

// Runs first: the engine is set up again by the worker of the suite below.
TEST(CameraWorkerWithoutCamera, EndsAtOnceAndTouchesNoDevice)
{
    TempRoot root;
    reset_requests();
    virtual_camera_reset();
    virtual_camera_set_absent(true);
    DeviceGate::get().install();
    DeviceGate::get().clear_records();
    CameraWindow window;

    camera_worked = true; // stale: the worker must write its own result
    CCD_comm_terminated = false;
    GThread *camera = start_worker("CCD_comm", CCD_comm_thread);
    ASSERT_NE(camera, nullptr);
    // Ends by itself: no terminate flag is set.
    g_thread_join(camera);
    EXPECT_FALSE(camera_worked);
    // Not even the stream stop: the descriptor was never the camera's.
    EXPECT_EQ(DeviceGate::get().ioctls(), 0u);

    // The display refresh idles without a camera, and still ends when told.
    CLS_screen_terminated = false;
    CLS_screen_tag = start_worker("CLS_screen", CLS_screen_thread);
    join_worker(CLS_screen_tag, CLS_screen_terminated);

    video_device_set_ops(nullptr);
    virtual_camera_reset();
}

namespace {

// One camera worker for the whole suite, as in the program: the engine opens
// the camera once.
class CameraWorkerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = new TempRoot;
        reset_requests();
        virtual_camera_reset();
        gate().install();
        gate().close();
        window_ = new CameraWindow;
        CCD_comm_terminated = false;
        CCD_comm_tag = start_worker("CCD_comm", CCD_comm_thread);
        CLS_screen_terminated = false;
        CLS_screen_tag = start_worker("CLS_screen", CLS_screen_thread);
    }

    static void TearDownTestSuite()
    {
        gate().open();
        join_worker(CCD_comm_tag, CCD_comm_terminated);
        join_worker(CLS_screen_tag, CLS_screen_terminated);
        delete window_;
        window_ = nullptr;
        video_device_set_ops(nullptr);
        virtual_camera_reset();
        reset_requests();
        delete root_;
        root_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(CCD_comm_tag, nullptr) << "the camera worker has ended";
        // Every test starts with the worker held in a live pass's wait.
        held_at_ = gate().wait_until_held();
        ASSERT_TRUE(camera_worked);
        virtual_camera_clear_controls();
        gate().clear_records();
    }

    void TearDown() override
    {
        reset_requests();
        gate().close();
        if (CCD_comm_tag == nullptr)
            return;
        // One whole pass with the requests reset (a frozen camera resumes),
        // then held in a live pass for the next test.
        gate().let_one_through();
        gate().wait_until_held();
    }

    static DeviceGate &gate() { return DeviceGate::get(); }

    // Lets the held pass run on and waits until the next one is held.
    void next_pass()
    {
        gate().let_one_through();
        ASSERT_TRUE(gate().wait_for_arrivals(++held_at_)) << "the camera worker's next pass never came";
    }

    static TempRoot *root_;
    static CameraWindow *window_;
    unsigned long held_at_ = 0;
};

TempRoot *CameraWorkerTest::root_ = nullptr;
CameraWindow *CameraWorkerTest::window_ = nullptr;

} // namespace

TEST_F(CameraWorkerTest, FreezeIsAcknowledgedWithinThePassAndOnlyOnceTheStreamStopped)
{
    // The toolkit lock is held: the pass that serves the freeze cannot get
    // past its saturation icon step, so an acknowledgement seen now was
    // given within that pass.
    gdk_threads_enter();
    s_freeze = true;
    b_saturated = true;
    gate().open();
    bool acknowledged = false;
    for (auto deadline = std::chrono::steady_clock::now() + kPatience;
         !acknowledged && std::chrono::steady_clock::now() < deadline;)
        acknowledged = os_freeze;
    gate().close();
    gdk_threads_leave();
    ASSERT_TRUE(acknowledged) << "os_freeze did not follow s_freeze within the pass";

    const auto requests = gate().stream_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request, static_cast<unsigned long>(VIDIOC_STREAMOFF));
    EXPECT_FALSE(requests[0].os_freeze) << "acknowledged before the stream was stopped";
    EXPECT_FALSE(virtual_camera_state().streaming);
    EXPECT_TRUE(camera_paused);

    // Thawing: by the first live wait the camera streams and says so. (The
    // pause's own drains waited at the open gate; paused passes wait for no
    // frame.)
    gate().clear_records();
    const unsigned long waits = gate().arrivals();
    s_freeze = false;
    ASSERT_TRUE(gate().wait_for_arrivals(waits + 1));
    EXPECT_FALSE(os_freeze);
    EXPECT_FALSE(camera_paused);
    EXPECT_TRUE(virtual_camera_state().streaming);
    const auto resumed = gate().stream_requests();
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed[0].request, static_cast<unsigned long>(VIDIOC_STREAMON));
}

TEST_F(CameraWorkerTest, ARefusedResumeIsNotAcknowledgedAndIsTriedAgain)
{
    s_freeze = true;
    gate().open();
    ASSERT_TRUE(wait_until([] { return os_freeze.load(); }));

    virtual_camera_refuse_request(VIDIOC_STREAMON);
    gate().clear_records();
    s_freeze = false;
    ring_camera_worker();
    const auto resumes = [] {
        size_t n = 0;
        for (const DeviceGate::StreamRequest &r : DeviceGate::get().stream_requests())
            n += r.request == static_cast<unsigned long>(VIDIOC_STREAMON);
        return n;
    };
    const bool retried = wait_until([&] { return resumes() >= 2; });
    const bool acknowledged = os_freeze == false;
    virtual_camera_refuse_request(VIDIOC_STREAMON, false);
    EXPECT_TRUE(retried) << "a refused resume was not tried again";
    EXPECT_FALSE(acknowledged) << "a resume the driver refused was acknowledged";
    EXPECT_TRUE(camera_paused);

    // Once the driver takes it, the resume is acknowledged and the view live.
    EXPECT_TRUE(wait_until([] { return !os_freeze; }));
    EXPECT_FALSE(camera_paused);
    EXPECT_TRUE(virtual_camera_state().streaming);
    gate().close();
}

TEST_F(CameraWorkerTest, FrozenTheWorkerSleepsUntilARequestComes)
{
    s_freeze = true;
    ring_camera_worker();
    gate().open();
    ASSERT_TRUE(wait_until([] { return os_freeze.load(); }));
    // Nothing comes from a paused camera: the worker waits for a request
    // rather than going round its loop.
    EXPECT_TRUE(wait_until(camera_worker_waiting)) << "the frozen worker never rests";

    // A ring wakes it, and the request is served.
    s_gamma = 23;
    s_gamma_changed = true;
    ring_camera_worker();
    EXPECT_TRUE(wait_until([] { return gamma_factor == 2.3; }));

    s_freeze = false;
    ring_camera_worker();
    EXPECT_TRUE(wait_until([] { return !os_freeze; }));
    gate().close();
}

namespace {

struct RingCase {
    const char *name;
    std::function<bool()> request; // true when served
};

} // namespace

TEST_F(CameraWorkerTest, ARingEndsTheLiveWaitForAFrame)
{
    const RingCase cases[] = {
        {"gain",
         [] {
             s_gain = 33;
             s_gain_changed = true;
             ring_camera_worker();
             return wait_until([] {
                 const auto gains = gains_sent();
                 return !gains.empty() && gains.back() == 33;
             });
         }},
        {"freeze",
         [] {
             s_freeze = true;
             ring_camera_worker();
             const bool frozen = wait_until([] { return os_freeze.load(); });
             s_freeze = false;
             ring_camera_worker();
             return frozen && wait_until([] { return !os_freeze && !camera_paused; });
         }},
        // The still rings by itself when it waits for the device.
        {"12-bit still",
         [] {
             guint16 *raw = OneShotCapture_16bit(0.1);
             g_free(raw);
             // The still leaves the camera triggered; the capture puts the
             // live regime back the same way.
             return raw != nullptr && CameraPauseResume();
         }},
    };
    gate().stretch_live_waits(true);
    gate().open();
    for (const RingCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::future<bool> served = std::async(std::launch::async, c.request);
        const bool in_time = served.wait_for(kPatience) == std::future_status::ready;
        EXPECT_TRUE(in_time) << "the worker kept waiting for a frame";
        if (!in_time)
            break;
        EXPECT_TRUE(served.get());
    }
    EXPECT_TRUE(gate().stretched_any()) << "no live wait listened for a ring";
    gate().close();
    gate().stretch_live_waits(false);
    // The held wait was let in stretched: a ring lets it go.
    ring_camera_worker();
}

TEST_F(CameraWorkerTest, GainWrittenTwiceBeforeAPassIsAppliedOnceWithTheLaterValue)
{
    s_gain = 10;
    s_gain_changed = true;
    s_gain = 20;
    s_gain_changed = true;
    next_pass();
    EXPECT_EQ(gains_sent(), std::vector<int32_t>{20});
    EXPECT_FALSE(s_gain_changed);
    next_pass();
    EXPECT_EQ(gains_sent(), std::vector<int32_t>{20});
    EXPECT_EQ(virtual_camera_state().gain, 20);
}

TEST_F(CameraWorkerTest, ChangeWrittenWhileTheLastOneIsAppliedIsAppliedAtTheNextPass)
{
    // The entry writes a new gain while the worker is still sending the old.
    gate().after_next_gain([] {
        s_gain = 30;
        s_gain_changed = true;
    });
    s_gain = 25;
    s_gain_changed = true;
    next_pass();
    EXPECT_EQ(gains_sent(), std::vector<int32_t>{25});
    next_pass();
    EXPECT_EQ(gains_sent(), (std::vector<int32_t>{25, 30}));
    EXPECT_FALSE(s_gain_changed);
}

TEST_F(CameraWorkerTest, ExposureAndGammaAreTakenAtTheNextPass)
{
    s_integ_level = 0.04;
    s_integ_level_changed = true;
    s_gamma = 17;
    s_gamma_changed = true;
    next_pass();
    EXPECT_DOUBLE_EQ(exposure_sv, 0.04);
    EXPECT_DOUBLE_EQ(gamma_factor, 1.7);
    EXPECT_FALSE(s_integ_level_changed);
    EXPECT_FALSE(s_gamma_changed);
    // The engine sends it at the start of the next poll, before its wait.
    bool sent = false;
    for (const VirtualCameraControl &c : virtual_camera_controls())
        sent = sent || (c.id == CAM_CID_EXPOSURE_TIME && c.value == 40000);
    EXPECT_TRUE(sent);

    // A value the engine refuses is dropped, not retried every pass.
    s_integ_level = 31.0;
    s_integ_level_changed = true;
    next_pass();
    EXPECT_FALSE(s_integ_level_changed);
    EXPECT_DOUBLE_EQ(exposure_sv, 0.04);

    s_integ_level = 0.001;
    s_integ_level_changed = true;
    s_gamma = 10;
    s_gamma_changed = true;
    next_pass();
    EXPECT_DOUBLE_EQ(exposure_sv, 0.001);
    EXPECT_DOUBLE_EQ(gamma_factor, 1.0);
}

TEST_F(CameraWorkerTest, SaturationIconMirrorsTheFlagByTheNextPass)
{
    ASSERT_FALSE(icon_visible(img_saturation));
    b_saturated = true;
    next_pass();
    EXPECT_TRUE(icon_visible(img_saturation));
    next_pass();
    EXPECT_TRUE(icon_visible(img_saturation));
    b_saturated = false;
    next_pass();
    EXPECT_FALSE(icon_visible(img_saturation));
}

TEST_F(CameraWorkerTest, DisplayOffStopsPollingButNotTheRequests)
{
    saver_flag = true;
    gate().open();
    const unsigned long polls = held_at_;
    // The second marker is written once the first was sent, so a pass of its
    // own serves it, and that pass began with the flag set.
    ASSERT_TRUE(serve_marker_gain(41));
    ASSERT_TRUE(serve_marker_gain(42));
    EXPECT_EQ(gate().arrivals(), polls) << "frames were polled with the display off";

    gate().close();
    saver_flag = false;
    EXPECT_TRUE(gate().wait_for_arrivals(polls + 1)) << "polling did not resume";
}

TEST_F(CameraWorkerTest, DisplayRefreshPutsThePictureAgainWithoutFrames)
{
    // Live frames first, until the camera area shows the masked band at
    // 50 % (grey 47 in the top rows).
    gate().open();
    ASSERT_TRUE(camera_area_shows_mask_grey()) << std::hex << camera_area_pixel();

    // With the display off the camera worker puts nothing (after the markers,
    // as above): what comes back over the painted area is the display
    // refresh's put of the last picture.
    saver_flag = true;
    ASSERT_TRUE(serve_marker_gain(51));
    ASSERT_TRUE(serve_marker_gain(52));
    gdk_threads_enter();
    GdkWindow *area = gtk_widget_get_window(ccdimage);
    GdkGC *gc = gdk_gc_new(area);
    GdkColor red = {0, 0xffff, 0, 0};
    gdk_gc_set_rgb_fg_color(gc, &red);
    gdk_draw_rectangle(area, gc, TRUE, 0, 0, kViewWidth, kViewHeight);
    g_object_unref(gc);
    gdk_flush();
    gdk_threads_leave();
    EXPECT_TRUE(camera_area_shows_mask_grey()) << std::hex << camera_area_pixel();
    gate().close();
}

TEST_F(CameraWorkerTest, StopsTheCameraOnItsWayOut)
{
    ASSERT_TRUE(virtual_camera_state().streaming);
    gate().open();
    join_worker(CCD_comm_tag, CCD_comm_terminated);
    EXPECT_FALSE(virtual_camera_state().streaming);
    const auto requests = gate().stream_requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().request, static_cast<unsigned long>(VIDIOC_STREAMOFF));
    // The display refresh goes on until it is told to end.
    join_worker(CLS_screen_tag, CLS_screen_terminated);
}

namespace {

// A request, and whether it was served; runs on a thread of its own so the
// test can bound the wait for it.
struct GiveWayCase {
    const char *name;
    std::function<bool()> request;
};

} // namespace

// The worker alone on the simulated camera, at the longest exposure: each
// request that waits for it is served long before the exposure would end.
TEST(CameraWorkerAtALongExposure, GivesWayToAFreezeAStillAndTheClose)
{
    // Far under the 30 s exposure, far over the exposure's 10 ms slices.
    constexpr auto kGiveWayBound = std::chrono::seconds(5);
    const GiveWayCase cases[] = {
        {"freeze",
         [] {
             s_freeze = true;
             ring_camera_worker();
             return wait_until([] { return os_freeze.load(); });
         }},
        {"12-bit still",
         [] {
             guint16 *raw = OneShotCapture_16bit(0.1);
             const bool whole = raw != nullptr && virtual_camera_state().last_trigger_seconds >= 0.1;
             g_free(raw);
             return whole; // the still's own exposure is never cut
         }},
        {"close",
         [] {
             join_worker(CCD_comm_tag, CCD_comm_terminated);
             return true;
         }},
    };
    for (const GiveWayCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        reset_requests();
        virtual_camera_reset();
        video_device_set_ops(virtual_camera_ops());
        s_integ_level = CCD_EXPOSURE_MAX;
        s_integ_level_changed = true;
        CCD_comm_terminated = false;
        CCD_comm_tag = start_worker("CCD_comm", CCD_comm_thread);
        ASSERT_NE(CCD_comm_tag, nullptr);
        ASSERT_TRUE(wait_until([] { return virtual_camera_state().exposing; })) << "no long exposure began";

        std::future<bool> served = std::async(std::launch::async, c.request);
        const bool in_time = served.wait_for(kGiveWayBound) == std::future_status::ready;
        EXPECT_TRUE(in_time) << "kept waiting by the live exposure";
        EXPECT_TRUE(served.get());

        join_worker(CCD_comm_tag, CCD_comm_terminated);
        video_device_set_ops(nullptr);
        virtual_camera_reset();
        reset_requests();
    }
}

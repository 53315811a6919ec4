// Freeze, capture and the multiple capture on the real main window, with the
// camera worker on the simulated camera (and, for the BG-LED, the PLC worker
// against tavo-plc-sim). The dialogs are answered as an operator would;
// saved files are read back with Python's PIL.
//
// GoogleTest first: the X headers' macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "acquisition/camera_fonts.h"
#include "acquisition/capture.h"
#include "acquisition/capture_internal.h"
#include "acquisition/frame_hooks.h"
#include "acquisition/stamps.h"
#include "cabinet/auto_shutoff.h"
#include "cabinet/lights.h"
#include "cabinet/plc_link.h"
#include "camera/camera.h"
#include "camera/camera_controls.h"
#include "camera/picture_steps.h"
#include "platform/paths.h"
#include "platform/video_device.h"
#include "printing/print.h"
#include "saving/image_types.h"
#include "settings/settings.h"
#include "shell/camera_worker.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "shell/screen_notes.h"
#include "shell/workers.h"
#include "sim/virtual_camera.h"
#include "tests/support/capture_flow.h"
#include "tests/support/gui_util.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/spooled_job.h"
#include "tests/support/temp_root.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The program's texts, written out: a changed wording fails the tests.
const char kBgLedQuestionText[] =
    "<span foreground=\"white\">Do you want to turn on BG-LED for Multiple Capture?</span>";
const char kSeriesFrameText[] =
    " <span foreground=\"blue\"><b>Capture preview</b></span> ";

constexpr int kWidth = 1200;
constexpr int kBandRows = 800; // the mask of a cabinet without settings: 50 %
// The band sits in the middle of the 1600-row portrait frame: (1600 - 800) / 2 = 400 rows lie
// above it, so row 0 of a still is row 400 of the full frame.
constexpr int kBandFirstRow = 400;
constexpr int kTimeoutMs = 30000;
// An 8-bit sample reaches the 12-bit scale times 16, so its white ends at 4080. A value from 4081
// to 4095 therefore proves a true 12-bit still.
constexpr unsigned kMax8bitOn12 = 255 * 16;

// ---- The camera as the engine sees it, with a record and a gate ----

// The simulated device with a record of its format switches and stream
// stops, and a gate that can hold the camera worker inside the stream stop
// that serves a freeze: the moment the freeze waits for it.
class CameraSpy {
public:
    // The spy has to be a single object reachable without context: the ioctl entry of the table is
    // a plain function pointer, so its lambda can capture nothing and finds the spy through this
    // call.
    static CameraSpy &get()
    {
        static CameraSpy spy;
        return spy;
    }

    // Copies the simulator's table twice: sim_ keeps the original entries for forwarding, ops_
    // gets the recording ioctl and leaves the other entries as they were. The pointer handed out
    // is to a member of the static spy, so it stays valid for as long as the camera worker uses
    // it.
    const VideoDeviceOps *ops()
    {
        sim_ = *virtual_camera_ops();
        ops_ = sim_;
        ops_.ioctl = [](int fd, unsigned long request, void *arg) { return get().ioctl(fd, request, arg); };
        return &ops_;
    }

    // The stills are the GUI thread's: its exposures are told apart from
    // the live poll's (the trigger regime exposes each live frame too).
    void set_gui_thread(GThread *thread) { gui_thread_ = thread; }

    // Clears the counts alone; the gate and the held mark keep their state. Tests call it after
    // their setup, so that what the setup did to the camera is not counted.
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        y12_switches_ = stream_stops_ = still_exposures_ = 0;
    }
    int still_exposures()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return still_exposures_;
    }
    int y12_switches()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return y12_switches_;
    }
    int stream_stops()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stream_stops_;
    }

    // Affects the next stream stop, not one already passed. A test that closes the gate must see
    // it opened again, or the camera worker stays inside its ioctl and can serve no further
    // request.
    void close_gate()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_closed_ = true;
    }
    void open_gate()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gate_closed_ = false;
        changed_.notify_all();
    }
    // TRUE while a thread is inside a stream stop behind the closed gate. It can be asked from the
    // GUI thread meanwhile, since the waiting thread gives up the mutex.
    bool held()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }

private:
    // Runs on whichever thread makes the call. It counts first, then waits at the gate if need be,
    // and forwards to the simulator last, so while a stop is held the simulated stream has not
    // been stopped yet.
    int ioctl(int fd, unsigned long request, void *arg)
    {
        // The exposure control is counted when it comes from the GUI thread. The thread is
        // compared before the mutex is taken, which is why gui_thread_ is atomic.
        if (request == VIDIOC_S_CTRL && static_cast<v4l2_control *>(arg)->id == CAM_CID_EXPOSURE_START &&
            g_thread_self() == gui_thread_) {
            std::lock_guard<std::mutex> lock(mutex_);
            ++still_exposures_;
        }
        if (request == VIDIOC_S_FMT || request == VIDIOC_STREAMOFF) {
            // A unique_lock, because the wait below must release the mutex; with it kept,
            // open_gate() and held() would block the GUI thread and the two threads would wait for
            // each other.
            std::unique_lock<std::mutex> lock(mutex_);
            if (request == VIDIOC_S_FMT && static_cast<v4l2_format *>(arg)->fmt.pix.pixelformat == V4L2_PIX_FMT_Y12)
                ++y12_switches_;
            if (request == VIDIOC_STREAMOFF) {
                ++stream_stops_;
                // With the gate open held_ stays FALSE and the wait returns at once, so an
                // ordinary stream stop passes without delay.
                held_ = gate_closed_;
                changed_.wait(lock, [&] { return !gate_closed_; });
                held_ = false;
            }
        }
        // The lock's block has ended here, so a slow simulator call does not keep the other thread
        // from reading the counts.
        return sim_.ioctl(fd, request, arg);
    }

    VideoDeviceOps sim_{}, ops_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<GThread *> gui_thread_{nullptr};
    int y12_switches_ = 0, stream_stops_ = 0, still_exposures_ = 0;
    bool gate_closed_ = false, held_ = false;
};

int exposure_starts()
{
    return CameraSpy::get().still_exposures();
}

// ---- What the code logs ----

class LogRecord {
public:
    // Takes over the two log domains for the life of the object, at each log level; the messages
    // land in the vector instead of GLib's default handler. The handlers hold this object's
    // address, which is why it cannot be copied.
    LogRecord()
    {
        for (const char *domain : {"capture", "camera"})
            ids_.emplace_back(domain, g_log_set_handler(domain, G_LOG_LEVEL_MASK, handler, this));
    }
    ~LogRecord()
    {
        // GLib identifies a handler by its domain and id together, so both were kept. Left
        // installed, a handler would write into a destroyed object at the next message.
        for (const auto &id : ids_)
            g_log_remove_handler(id.first, id.second);
    }
    LogRecord(const LogRecord &) = delete;
    LogRecord &operator=(const LogRecord &) = delete;

    // Counts exact matches of the whole text, trailing blanks and newlines included: "Capture
    // retry:1" would not find "Capture retry:1 \n".
    size_t count(const std::string &message) const
    {
        return size_t(std::count(messages.begin(), messages.end(), message));
    }
    std::vector<std::string> messages;

private:
    static void handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer self)
    {
        static_cast<LogRecord *>(self)->messages.push_back(message);
    }
    std::vector<std::pair<const char *, guint>> ids_;
};

// ---- The root window's cursor, as the server shows it ----

struct PointerImage {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> pixels;
    // Two cursors are the same when size, hot spot and pixels agree. Two empty images are equal
    // too, so a failed read would pass for a match; SetUp guards against that by asserting that
    // arrow and watch differ.
    bool operator==(const PointerImage &o) const
    {
        return width == o.width && height == o.height && xhot == o.xhot && yhot == o.yhot && pixels == o.pixels;
    }
};

// The pointer rests on the camera area, which shows the root window's
// cursor (none of the program's windows sets its own).
PointerImage shown_cursor()
{
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Waits until the server has handled the requests sent so far; otherwise a cursor change still
    // in the queue would be missed and the old shape read.
    XSync(dpy, False);
    PointerImage shape;
    if (XFixesCursorImage *image = XFixesGetCursorImage(dpy)) {
        shape.width = image->width;
        shape.height = image->height;
        shape.xhot = image->xhot;
        shape.yhot = image->yhot;
        // The server's image holds one unsigned long per pixel, row by row. They are copied
        // because the block is freed on the next line.
        shape.pixels.assign(image->pixels, image->pixels + size_t(image->width) * image->height);
        XFree(image);
    }
    return shape;
}

// Sets the root window's cursor and reads back how it looks. The cursor stays set afterwards, and
// tests use the call for that effect alone: with the watch put up first, an arrow seen later must
// have been set by the code under test.
PointerImage shape_of(GdkCursorType type)
{
    GdkCursor *cursor = gdk_cursor_new(type);
    gdk_window_set_cursor(gdk_get_default_root_window(), cursor);
    gdk_cursor_unref(cursor);
    gdk_flush();
    return shown_cursor();
}

// ---- Stills and files ----

unsigned curve(unsigned v, double gamma)
{
    // The gamma curve on the 12-bit scale, cut to a whole number. At gamma 2.0 a sample of 2048
    // becomes 4095 * (2048 / 4095)^2 = 1024.25, so 1024; 0 and 4095 stay. Because of the cut, the
    // tests send samples through it at gamma 1.0 as well instead of taking that for no change.
    return unsigned(4095.0 * std::pow(v / 4095.0, gamma));
}

// Copies 1200 * 800 = 960000 samples, so the pointer must be a real still of the full band. The
// copy remains usable after an unfreeze, which leaves freeze_pixbuf null.
std::vector<guint16> band_of(const guint16 *still)
{
    return std::vector<guint16>(still, still + size_t(kWidth) * kBandRows);
}

std::string image_path(const std::string &name, const char *type)
{
    // The type is the bare extension: "AT65" with "tiff" asks for /var/tavo_images/AT65.tiff,
    // turned by sys_path() into the path the program itself uses.
    return sys_path("/var/tavo_images/" + name + "." + type);
}

GtkStateType state(GtkWidget *w)
{
    return gtk_widget_get_state(w);
}

// The exposure item of the bottom line as a still of this kind stamps it:
// 8-bit frames at the 8-bit hook's row, 12-bit stills at the 16-bit
// hook's; only the columns before the next item, which covers the rest.
struct StampRegion {
    // Columns run from x0 up to but not including x1. The height is not stored: the users of a
    // region read kGlyphCellSize rows from first_row.
    int first_row, x0, x1;
};

StampRegion exposure_region(bool twelve_bit)
{
    // Counted up from the bottom edge of the band: the date line starts kStampRowsAbove rows above
    // that edge, and the exposure item lies its own distance below the date line, which differs
    // between the two hooks.
    const int rows_above = twelve_bit ? kStampRowsAbove - kParameterRowsBelowDate16
                                      : kStampRowsAbove - kParameterRowsBelowDate;
    return {kBandRows - rows_above, BOTTOM_POS_FONT_X, BOTTOM_POS_FONT_X + kExposureItemWidth};
}

// The exposure stamp of a series frame of exposure e, in still samples
// (12-bit), over the region.
std::vector<unsigned> expected_exposure_stamp(double e, bool twelve_bit, const StampRegion &r)
{
    // The stamping code takes the exposure it prints from these two globals when a series is
    // running. They are set to e for the call and put back at the end, so asking for an expected
    // stamp does not disturb the program's state.
    const bool old_multi = b_multi_capture;
    const double old_e = d_multi_capture;
    b_multi_capture = true;
    d_multi_capture = e;
    std::vector<unsigned> out;
    if (twelve_bit) {
        // Stamped on a black buffer, so what is read back is the stamp alone. The file can match
        // it just where the stamp covers the picture completely, hence the narrow region.
        std::vector<guint16> still(size_t(kWidth) * kBandRows, 0);
        stamp_exposure_in_buffer(still.data(), kWidth, kBandRows, kBandRows + kParameterRowsBelowDate16, 1,
                                 BOTTOM_POS_FONT_X);
        for (int y = r.first_row; y < r.first_row + kGlyphCellSize; y++)
            for (int x = r.x0; x < r.x1; x++)
                out.push_back(still[size_t(y) * kWidth + x]);
    } else {
        // The 8-bit hook stamps the whole portrait frame; the still is its
        // band on the 12-bit scale.
        std::vector<guchar> frame(size_t(kWidth) * 1600, 0);
        // In rows of the full 1600-row frame, unlike the region, which counts from the top of the
        // band. The loop below adds kBandFirstRow to get from one to the other.
        const int date = stamp_date_height(1600, 50);
        stamp_exposure_in_buffer(frame.data(), kWidth, 1600, date + kParameterRowsBelowDate, 0, BOTTOM_POS_FONT_X);
        for (int y = r.first_row; y < r.first_row + kGlyphCellSize; y++)
            for (int x = r.x0; x < r.x1; x++)
                out.push_back(curve(frame[size_t(y + kBandFirstRow) * kWidth + x] * 16u, 1.0));
    }
    b_multi_capture = old_multi;
    d_multi_capture = old_e;
    return out;
}

// Reads the same region, in the same order, from a saved file. The files carry the 12-bit sample
// in the upper bits of 16, so 4080 is stored as 65280 and the shift by 4 brings it back.
std::vector<unsigned> file_region(const ReadImage &image, const StampRegion &r)
{
    std::vector<unsigned> out;
    for (int y = r.first_row; y < r.first_row + kGlyphCellSize; y++)
        for (int x = r.x0; x < r.x1; x++)
            out.push_back(image.samples[size_t(y) * image.width + x] >> 4);
    return out;
}

} // namespace

// ---- The cabinet: one camera worker for the suite, as in the program ----

class CaptureTest : public ::testing::Test {
protected:
    // GoogleTest runs this once per fixture class, and the two BG-LED fixtures inherit it, so each
    // suite that runs gets a cabinet and a temporary root of its own.
    static void SetUpTestSuite()
    {
        root_ = new TempRoot;
        // Must come before the worker starts: until the spy knows the GUI thread, it attributes no
        // exposure to the stills.
        CameraSpy::get().set_gui_thread(g_thread_self());
        start_capture_cabinet(CameraSpy::get().ops());
        ASSERT_TRUE(camera_worked) << "the camera worker never opened the simulated camera";
        // The pointer is moved onto the camera area before the two reference shapes are read,
        // because a cursor is compared as shown at the pointer's place.
        warp_pointer(400, 300);
        arrow_ = new PointerImage(shape_of(GDK_LEFT_PTR));
        watch_ = new PointerImage(shape_of(GDK_WATCH));
    }

    static void TearDownTestSuite()
    {
        // The workers are stopped while the temporary root still exists, since they may use paths
        // in it up to their end.
        stop_capture_cabinet();
        delete arrow_;
        delete watch_;
        delete root_;
        root_ = nullptr;
    }

    // The settings and lamp states are globals that outlive a test, so each test starts from the
    // same values: single capture, nothing reversed, lamps off, frames coming, gamma 1.0 and 10
    // ms.
    void SetUp() override
    {
        ASSERT_NE(CCD_comm_tag, nullptr);
        ASSERT_FALSE(*arrow_ == *watch_) << "the two cursors cannot be told apart";
        b_exp_mode = 0;
        i_multi_exp_interval = 10;
        b_reversed = false;
        s_led = s_white_plate = s_bg_led = false;
        virtual_camera_set_no_frames(false);
        // The gamma is given in tenths: 10 is 1.0 and 20 is 2.0.
        set_live_gamma(10);
        set_live_exposure(0.010);
        // A capture must put the arrow back.
        shape_of(GDK_WATCH);
        // Last, so that camera calls made while the settings above took effect do not count for
        // the test.
        CameraSpy::get().clear();
        virtual_camera_clear_controls();
    }

    void TearDown() override
    {
        virtual_camera_set_no_frames(false);
        still_timing = kStillRealTiming;
        CameraSpy::get().open_gate();
        virtual_camera_refuse_request(VIDIOC_STREAMOFF, false);
        if (s_freeze)
            freeze_clicked(btn_freeze, nullptr, nullptr);
        wait_until([] { return os_freeze == s_freeze; }, kTimeoutMs);
        b_exp_mode = 0;
        process_pending_events();
    }

    static bool cursor_is_arrow() { return shown_cursor() == *arrow_; }

    static TempRoot *root_;
    static PointerImage *arrow_, *watch_;
};

TempRoot *CaptureTest::root_ = nullptr;
PointerImage *CaptureTest::arrow_ = nullptr;
PointerImage *CaptureTest::watch_ = nullptr;

// The limit of 65 ms belongs to the live side: at 0.065 s the current 8-bit frame is saved without
// an exposure of its own, at 0.066 s the camera is switched to Y12 once and exposed for the still.
TEST_F(CaptureTest, SingleCaptureAt65msSavesTheLiveFrameAndAboveItA12BitExposure)
{
    struct Case {
        double exposure;
        bool twelve_bit;
        const char *name;
    } const cases[] = {{0.065, false, "AT65"}, {0.066, true, "AT66"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_live_exposure(c.exposure);
        // SetUp runs once for the whole test, so the second case clears the counts and puts up the
        // watch itself; otherwise it would see the first case's traces.
        CameraSpy::get().clear();
        virtual_camera_clear_controls();
        shape_of(GDK_WATCH);

        CaptureFlow flow;
        flow.preview_answers = {GTK_RESPONSE_OK};
        flow.saves = {{c.name, IMG_TYPE_TIFF, 1}};
        // The preview and the save window run inside this call and the flow answers them there, so
        // the counts below are final when it returns.
        EXPECT_TRUE(capture_clicked(btn_capture, nullptr, nullptr));

        EXPECT_EQ(flow.previews, 1);
        EXPECT_EQ(flow.unexpected, 0) << (flow.messages.empty() ? "" : flow.messages[0]);
        EXPECT_EQ(CameraSpy::get().y12_switches(), c.twelve_bit ? 1 : 0);
        if (c.twelve_bit)
            EXPECT_GE(exposure_starts(), 1);
        else
            EXPECT_EQ(exposure_starts(), 0) << "the live frame needs no exposure of its own";
        EXPECT_EQ(state(btn_capture), GTK_STATE_NORMAL);
        EXPECT_TRUE(cursor_is_arrow());

        ASSERT_EQ(flow.saved.size(), 1u);
        EXPECT_EQ(flow.saved[0], image_path(c.name, "tiff"));
        const ReadImage image = read_with_pil(flow.saved[0]);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.format, "TIFF");
        EXPECT_EQ(image.mode, "I;16");
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kBandRows);
        // The brightest sample tells the two paths apart: 255 * 16 = 4080 is the most an 8-bit
        // frame can give, while the saturated tab reaches beyond that in a 12-bit still.
        const unsigned top = *std::max_element(image.samples.begin(), image.samples.end()) >> 4;
        // The orientation tab saturates: full 12-bit scale only in a true
        // 12-bit still.
        if (c.twelve_bit)
            EXPECT_GT(top, kMax8bitOn12);
        else
            EXPECT_LE(top, kMax8bitOn12);
    }
}

TEST_F(CaptureTest, FrozenCapturesWithTwoGammasDifferByTheCurveOfOneFrozenStill)
{
    struct Case {
        double exposure;
        const char *name;
    } const cases[] = {{0.010, "F8"}, {0.200, "F12"}};
    // The stamps go on after the curve (see below): here only the curve.
    const bool addinfo_was = s_addinfo;
    s_addinfo = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_live_exposure(c.exposure);
        set_live_gamma(10);
        ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
        ASSERT_TRUE(s_freeze);
        ASSERT_NE(freeze_pixbuf, nullptr);
        // A copy to compare with, because both captures must work on a copy of their own. Applied
        // to the frozen still itself, the second curve would be laid over the first.
        const std::vector<guint16> frozen = band_of(freeze_pixbuf);
        CameraSpy::get().clear();
        virtual_camera_clear_controls();

        CaptureFlow flow;
        flow.preview_answers = {GTK_RESPONSE_OK, GTK_RESPONSE_OK};
        flow.saves = {{std::string(c.name) + "G10", IMG_TYPE_TIFF, 1}, {std::string(c.name) + "G20", IMG_TYPE_PNG, 1}};
        capture_clicked(btn_capture, nullptr, nullptr);
        // The gamma changes between two captures of the same freeze. Both files come from one
        // still, so a difference between them can only be the curve.
        set_live_gamma(20);
        capture_clicked(btn_capture, nullptr, nullptr);

        EXPECT_EQ(flow.unexpected, 0) << (flow.messages.empty() ? "" : flow.messages[0]);
        EXPECT_EQ(CameraSpy::get().y12_switches(), 0) << "a capture while frozen takes no exposure";
        EXPECT_EQ(exposure_starts(), 0);
        EXPECT_TRUE(s_freeze) << "the view stays frozen";
        ASSERT_NE(freeze_pixbuf, nullptr);
        EXPECT_TRUE(band_of(freeze_pixbuf) == frozen) << "the frozen still itself stays as it was";

        ASSERT_EQ(flow.saved.size(), 2u);
        const ReadImage one = read_with_pil(flow.saved[0]), two = read_with_pil(flow.saved[1]);
        ASSERT_TRUE(one.ok && two.ok);
        ASSERT_EQ(one.samples.size(), frozen.size());
        ASSERT_EQ(two.samples.size(), frozen.size());
        size_t wrong_one = 0, wrong_two = 0, differ = 0, bent = 0;
        for (size_t i = 0; i < frozen.size(); i++) {
            // The shift binds tighter than the comparison: the file must hold the curve's value
            // moved up by 4 bits. At gamma 2.0 a frozen sample of 1000 becomes 244 and is stored
            // as 3904.
            wrong_one += one.samples[i] != curve(frozen[i], 1.0) << 4;
            wrong_two += two.samples[i] != curve(frozen[i], 2.0) << 4;
            differ += one.samples[i] != two.samples[i];
            bent += curve(frozen[i], 1.0) != curve(frozen[i], 2.0);
        }
        EXPECT_EQ(wrong_one, 0u) << "gamma 1.0 file is not the frozen still's curve";
        EXPECT_EQ(wrong_two, 0u) << "gamma 2.0 file is not the frozen still's curve";
        // Full scale and black stay where they are; everything between moves.
        EXPECT_GT(bent, 10000u);
        // The files must differ at just as many samples as the two curves do. The line before
        // makes sure the picture has enough middle tones for this to mean something.
        EXPECT_EQ(differ, bent);

        ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
        EXPECT_FALSE(s_freeze);
        EXPECT_EQ(freeze_pixbuf, nullptr);
    }
    s_addinfo = addinfo_was;
}

TEST_F(CaptureTest, TheFrozenStillHookInvertsWithoutGammaOrStamps)
{
    set_live_gamma(20);
    const int rows = kBandRows;
    // A ramp through the 12-bit range, starting again at 0 after 4095, so each possible sample
    // value meets the hook many times.
    std::vector<guint16> ramp(size_t(kWidth) * rows);
    for (size_t i = 0; i < ramp.size(); i++)
        ramp[i] = guint16(i % 4096);

    const bool addinfo_was = s_addinfo;
    // With inversion on, 1000 must become 4095 - 1000 = 3095. The gamma of 2.0 set above and the
    // switched stamps would each give other values if the hook applied them.
    b_reversed = true;
    for (const bool addinfo : {false, true}) {
        SCOPED_TRACE(addinfo);
        s_addinfo = addinfo;
        std::vector<guint16> frozen = ramp;
        frozen_still_hook(frozen.data(), kWidth, rows);
        for (size_t i = 0; i < ramp.size(); i++)
            ASSERT_EQ(frozen[i], 4095 - ramp[i]) << "sample " << i;
    }
    b_reversed = false;
    s_addinfo = addinfo_was;
}

TEST_F(CaptureTest, AFrozenCaptureIsStampedAfterItsCurve)
{
    // The date line prints the live picture's last date, which the camera
    // worker renews every second: the file and the expected still below
    // could differ by a tick.
    const int date_on = b_def_date;
    const bool addinfo_was = s_addinfo;
    b_def_date = 0;
    s_addinfo = true;
    struct Case {
        double exposure;
        const char *name;
    } const cases[] = {{0.010, "S8"}, {0.200, "S12"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_live_exposure(c.exposure);
        set_live_gamma(10);
        ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
        ASSERT_NE(freeze_pixbuf, nullptr);

        // Changed after the freeze and before the expected still is built: the freeze must not
        // have applied a gamma, and the capture must use the one in force when it is pressed.
        set_live_gamma(20);
        // The curve of the frozen still, then the lines stamped at the
        // gamma the capture applies.
        std::vector<guint16> want = band_of(freeze_pixbuf);
        negative_gamma_12bit(want.data(), want.size(), false, 2.0);
        stamp_info_16bit(want.data(), kWidth, kBandRows);
        CaptureFlow flow;
        flow.preview_answers = {GTK_RESPONSE_OK};
        flow.saves = {{std::string(c.name), IMG_TYPE_TIFF, 1}};
        capture_clicked(btn_capture, nullptr, nullptr);
        ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));

        ASSERT_EQ(flow.saved.size(), 1u);
        const ReadImage image = read_with_pil(flow.saved[0]);
        ASSERT_TRUE(image.ok);
        ASSERT_EQ(image.samples.size(), want.size());
        size_t wrong = 0, stamped = 0;
        for (size_t i = 0; i < want.size(); i++) {
            wrong += image.samples[i] != unsigned(want[i]) << 4;
            // 4080 is 255 * 16. The count shows that the expected still carries lines at all;
            // without it, two stills that both lack stamps would pass as equal.
            stamped += want[i] == 4080;
        }
        EXPECT_EQ(wrong, 0u) << "the stamps are not the lines put on after the curve";
        EXPECT_GT(stamped, 1000u) << "no lines were stamped";
    }
    s_addinfo = addinfo_was;
    b_def_date = date_on;
}

TEST_F(CaptureTest, ASecondFreezePressWhileTheFirstWaitsDoesNothing)
{
    CameraSpy &spy = CameraSpy::get();
    // Closed before the freeze is pressed, so the worker is certain to be held when it stops the
    // stream for it.
    spy.close_gate();
    // The starting values are the opposite of what the test expects, so a field that was never
    // filled in fails its check.
    struct Seen {
        bool pressed = false;
        gboolean second = TRUE;
        bool frozen_request = false, button_active = true, run_flag = false;
    } seen;
    // Runs among the events freeze processes while it waits: the worker is
    // held inside the stream stop that serves the request.
    const guint source = gdk_threads_add_timeout(
        10,
        [](gpointer data) -> gboolean {
            auto *s = static_cast<Seen *>(data);
            // Returning TRUE keeps the timer running: it looks every 10 ms until the worker stands
            // at the gate, which is when the first press is surely waiting.
            if (!CameraSpy::get().held())
                return TRUE;
            s->pressed = true;
            // This press runs inside the first one's event processing, on the same thread. It must
            // return at once; if it waited for the worker too, nobody would be left to open the
            // gate.
            s->second = freeze_clicked(btn_freeze, nullptr, nullptr);
            s->frozen_request = s_freeze;
            s->button_active = state(btn_freeze) == GTK_STATE_ACTIVE;
            s->run_flag = freeze_run_flag;
            // Lets the worker finish the stream stop; the first press can then come to its end.
            // FALSE removes the timer, as its work is done.
            CameraSpy::get().open_gate();
            return FALSE;
        },
        &seen);

    EXPECT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    spy.open_gate();
    // When the callback has run, the timer is already gone, and removing it again would make GLib
    // complain.
    if (!seen.pressed)
        g_source_remove(source);

    ASSERT_TRUE(seen.pressed) << "freeze never waited for the camera worker";
    EXPECT_FALSE(seen.second) << "the second press was handled";
    EXPECT_TRUE(seen.frozen_request) << "the second press undid the freeze request";
    EXPECT_FALSE(seen.button_active);
    EXPECT_TRUE(seen.run_flag);
    // The first press went on as if alone.
    EXPECT_TRUE(s_freeze);
    EXPECT_TRUE(os_freeze);
    EXPECT_EQ(state(btn_freeze), GTK_STATE_ACTIVE);
    EXPECT_NE(freeze_pixbuf, nullptr);
    EXPECT_FALSE(freeze_run_flag);
    // One stream stop for two presses: the second never reached the camera worker as a request.
    EXPECT_EQ(spy.stream_stops(), 1);
    EXPECT_TRUE(cursor_is_arrow());
}

TEST_F(CaptureTest, ACameraThatNeverDeliversEndsASingleCaptureWithoutAPreview)
{
    // Above 65 ms, so the capture takes its own 12-bit exposure and waits for a frame. At a short
    // exposure it would use the live picture and not reach the timeout.
    set_live_exposure(0.100);
    virtual_camera_set_no_frames(true);
    LogRecord log;
    CaptureFlow flow;
    EXPECT_TRUE(capture_clicked(btn_capture, nullptr, nullptr));
    // Exactly once: a single capture gives up after its first timeout, while the series repeats
    // each frame.
    EXPECT_EQ(log.count("Waiting for a frame timeout!(16bit)"), 1u);
    EXPECT_EQ(flow.previews, 0);
    EXPECT_EQ(flow.save_windows, 0);
    EXPECT_EQ(freeze_pixbuf, nullptr);
    EXPECT_EQ(state(btn_capture), GTK_STATE_NORMAL);
    EXPECT_TRUE(cursor_is_arrow());
}

TEST_F(CaptureTest, AFreezeWithoutAStillIsFrozenHasNothingToSaveAndUnfreezes)
{
    set_live_exposure(0.100);
    virtual_camera_set_no_frames(true);
    CaptureFlow flow;
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    EXPECT_TRUE(s_freeze);
    // The frozen state and the still are separate things: s_freeze is TRUE here while
    // freeze_pixbuf is null, so code that works on the still must check the pointer and not the
    // flag.
    EXPECT_EQ(freeze_pixbuf, nullptr);
    EXPECT_EQ(state(btn_freeze), GTK_STATE_ACTIVE);
    EXPECT_TRUE(gtk_widget_get_visible(btn_bg_led_disable));

    capture_clicked(btn_capture, nullptr, nullptr);
    EXPECT_EQ(flow.previews, 0) << "a frozen state without a still has nothing to preview";
    EXPECT_EQ(state(btn_capture), GTK_STATE_NORMAL);

    // Frames come again before the unfreeze, so the camera worker can return to the live picture.
    virtual_camera_set_no_frames(false);
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    EXPECT_FALSE(s_freeze);
    EXPECT_TRUE(wait_until([] { return !os_freeze; }, kTimeoutMs));
    EXPECT_EQ(state(btn_freeze), GTK_STATE_NORMAL);
    EXPECT_FALSE(gtk_widget_get_visible(btn_bg_led_disable));
    EXPECT_TRUE(cursor_is_arrow());
}

TEST_F(CaptureTest, TheSeriesShowsSixBracketedFramesAndSavesTheChosenOne)
{
    struct Case {
        const char *name;
        double base;
        int interval;
        std::array<const char *, kMultiCaptureFrames> labels;
        int chosen_first, chosen_saved;
        bool twelve_bit;
    } const cases[] = {
        {"M8", 0.050, 20, {"0.050s", "0.040s", "0.030s", "0.080s", "0.070s", "0.060s"}, 3, 4, false},
        {"M12", 0.070, 10, {"0.070s", "0.063s", "0.056s", "0.091s", "0.084s", "0.077s"}, 0, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set_live_exposure(c.base);
        b_exp_mode = 1;
        i_multi_exp_interval = c.interval;
        CameraSpy::get().clear();
        virtual_camera_clear_controls();
        double exposures[kMultiCaptureFrames];
        multi_capture_exposures(c.base, c.interval, exposures);

        CaptureFlow flow;
        // The first choice is previewed and cancelled, which brings the
        // series back; the second is saved.
        flow.series_steps = {{SeriesStep::Choose, c.chosen_first}, {SeriesStep::Choose, c.chosen_saved}};
        flow.preview_answers = {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK};
        flow.saves = {{c.name, IMG_TYPE_PNG, 1}};
        bool checked = false;
        flow.on_series_ready = [&](GtkWidget *dialog) {
            checked = true;
            EXPECT_TRUE(b_multi_capture);
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
            GtkWidget *table = series_table(dialog);
            ASSERT_NE(table, nullptr);
            guint rows = 0, columns = 0;
            g_object_get(table, "n-rows", &rows, "n-columns", &columns, nullptr);
            EXPECT_EQ(rows, 4u);
            EXPECT_EQ(columns, 3u);
            EXPECT_EQ(gtk_table_get_default_col_spacing(GTK_TABLE(table)), 6u);
            EXPECT_EQ(gtk_table_get_default_row_spacing(GTK_TABLE(table)), 3u);
            EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(table)), 5u);
            GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
            GtkWidget *frame = gtk_widget_get_parent(gtk_widget_get_parent(table));
            ASSERT_TRUE(GTK_IS_FRAME(frame));
            EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(gtk_frame_get_label_widget(GTK_FRAME(frame)))),
                         kSeriesFrameText);
            guint padding = 0;
            gtk_box_query_child_packing(GTK_BOX(content), frame, nullptr, nullptr, &padding, nullptr);
            EXPECT_EQ(padding, 2u);
            EXPECT_EQ(gtk_box_get_spacing(GTK_BOX(gtk_widget_get_parent(table))), 10);
            EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL), nullptr);
            for (int i = 0; i < kMultiCaptureFrames; i++) {
                GtkWidget *label = series_label(dialog, i);
                ASSERT_NE(label, nullptr);
                EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), c.labels[i]) << "frame " << i;
                GtkWidget *image = gtk_bin_get_child(GTK_BIN(series_thumbnail_box(dialog, i)));
                GdkPixbuf *thumbnail = gtk_image_get_pixbuf(GTK_IMAGE(image));
                ASSERT_NE(thumbnail, nullptr) << "frame " << i;
                EXPECT_EQ(gdk_pixbuf_get_width(thumbnail), 180);
                EXPECT_EQ(gdk_pixbuf_get_height(thumbnail), kBandRows * 180 / kWidth);
            }
            EXPECT_TRUE(cursor_is_arrow());
            // Wholly on the screen, its Cancel included.
            process_pending_events();
            EXPECT_EQ(off_screen_parts(dialog), "");
        };
        EXPECT_TRUE(capture_clicked(btn_capture, nullptr, nullptr));

        EXPECT_TRUE(checked) << "the series window never came up";
        EXPECT_EQ(flow.series_windows, 1);
        EXPECT_EQ(flow.previews, 2);
        EXPECT_EQ(flow.unexpected, 0) << (flow.messages.empty() ? "" : flow.messages[0]);
        EXPECT_EQ(multi_capture_sel_idx, c.chosen_saved);
        EXPECT_EQ(multi_capture_dialog, nullptr);
        EXPECT_FALSE(b_multi_capture);
        // The throw-away frame and one 8-bit still per frame; a 12-bit still
        // for each too when the base exposure calls for one.
        EXPECT_EQ(exposure_starts(), 1 + kMultiCaptureFrames * (c.twelve_bit ? 2 : 1));
        EXPECT_EQ(CameraSpy::get().y12_switches(), c.twelve_bit ? kMultiCaptureFrames : 0);
        EXPECT_FALSE(s_freeze) << "the live view was not given back";
        EXPECT_TRUE(wait_until([] { return !os_freeze; }, kTimeoutMs));
        EXPECT_EQ(state(btn_capture), GTK_STATE_NORMAL);
        EXPECT_TRUE(cursor_is_arrow());

        ASSERT_EQ(flow.saved.size(), 1u);
        const ReadImage image = read_with_pil(flow.saved[0]);
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.format, "PNG");
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kBandRows);
        // The exposure stamp of the chosen frame is its own exposure, not
        // the base one.
        const StampRegion region = exposure_region(c.twelve_bit);
        const std::vector<unsigned> stamp = file_region(image, region);
        EXPECT_TRUE(stamp == expected_exposure_stamp(exposures[c.chosen_saved], c.twelve_bit, region))
            << "the exposure stamp is not \"EXPOSURE:" << exposures[c.chosen_saved] << " sec\"";
        EXPECT_FALSE(stamp == expected_exposure_stamp(exposures[0], c.twelve_bit, region));
    }
}

TEST_F(CaptureTest, ASeriesWithoutFramesRetriesTenTimesAndKeepsEmptyThumbnails)
{
    set_live_exposure(0.010);
    b_exp_mode = 1;
    i_multi_exp_interval = 50;
    virtual_camera_set_no_frames(true);
    // Sixty-one stills that get no frame would sit out 0.5 s of device
    // waits each; the waits are shortened, their count is not (the single
    // capture without frames above keeps the real ones).
    still_timing = {5, 5};
    LogRecord log;
    CaptureFlow flow;
    // A touch on an empty thumbnail does nothing; Cancel ends the series.
    flow.series_steps = {{SeriesStep::Choose, 1, false}, {SeriesStep::Cancel}};
    flow.on_series_ready = [](GtkWidget *dialog) {
        for (int i = 0; i < kMultiCaptureFrames; i++) {
            GtkWidget *image = gtk_bin_get_child(GTK_BIN(series_thumbnail_box(dialog, i)));
            EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(image)), GTK_IMAGE_EMPTY) << "frame " << i;
        }
    };
    EXPECT_TRUE(capture_clicked(btn_capture, nullptr, nullptr));

    EXPECT_EQ(flow.series_windows, 1);
    EXPECT_EQ(flow.previews, 0);
    EXPECT_EQ(flow.unexpected, 0) << (flow.messages.empty() ? "" : flow.messages[0]);
    EXPECT_EQ(multi_capture_sel_idx, -1);
    for (int attempt = 1; attempt <= 9; attempt++)
        EXPECT_EQ(log.count("Capture retry:" + std::to_string(attempt) + " \n"), size_t(kMultiCaptureFrames))
            << "attempt " << attempt;
    EXPECT_EQ(log.count("Capture retry:10 \n"), 0u);
    EXPECT_EQ(log.count("Waiting for a frame timeout!(8bit)"), size_t(1 + 10 * kMultiCaptureFrames));
    EXPECT_EQ(multi_capture_dialog, nullptr);
    EXPECT_FALSE(b_multi_capture);
    EXPECT_EQ(state(btn_capture), GTK_STATE_NORMAL);
    EXPECT_TRUE(cursor_is_arrow());
}

TEST_F(CaptureTest, MultipleCaptureWhileFrozenWithAllLightsOffAndNoCapturesNothing)
{
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    guint16 *const frozen = freeze_pixbuf;
    b_exp_mode = 1;
    shape_of(GDK_WATCH);
    CameraSpy::get().clear();
    virtual_camera_clear_controls();

    CaptureFlow flow;
    DialogAnswerer no(kBgLedQuestionText, GTK_RESPONSE_NO);
    EXPECT_TRUE(capture_clicked(btn_capture, nullptr, nullptr));

    EXPECT_TRUE(no.answered()) << "the BG-LED question was not asked";
    EXPECT_EQ(flow.series_windows, 0);
    EXPECT_EQ(flow.previews, 0);
    EXPECT_EQ(exposure_starts(), 0) << "a still was taken";
    EXPECT_EQ(CameraSpy::get().y12_switches(), 0);
    EXPECT_FALSE(s_bg_led);
    EXPECT_TRUE(s_freeze);
    EXPECT_EQ(freeze_pixbuf, frozen);
    EXPECT_EQ(state(btn_capture), GTK_STATE_NORMAL);
    EXPECT_TRUE(cursor_is_arrow());
}

TEST_F(CaptureTest, ASeriesWhoseFreezeTheCameraRefusesDoesNotStartAndTheViewGoesOn)
{
    set_live_exposure(0.010);
    b_exp_mode = 1;
    // A driver that will not stop the stream: the pause is never taken.
    virtual_camera_refuse_request(VIDIOC_STREAMOFF);
    CameraSpy::get().clear();
    // The flow closes the message that comes up and notes its text.
    CaptureFlow flow;
    EXPECT_TRUE(capture_clicked(btn_capture, nullptr, nullptr));

    EXPECT_EQ(flow.messages, std::vector<std::string>{"<span foreground=\"white\">The camera could not be paused.</span>"})
        << "the operator was not told";
    EXPECT_EQ(flow.series_windows, 0) << "the series ran with the camera live";
    EXPECT_EQ(exposure_starts(), 0) << "a still was taken";
    EXPECT_FALSE(s_freeze) << "the live view was not given back";
    EXPECT_EQ(state(btn_capture), GTK_STATE_NORMAL);
    EXPECT_TRUE(cursor_is_arrow());

    // Live frames keep coming.
    virtual_camera_refuse_request(VIDIOC_STREAMOFF, false);
    EXPECT_TRUE(wait_until([] { return os_freeze == s_freeze; }, kTimeoutMs));
    const uint64_t before = virtual_camera_state().frames_delivered;
    EXPECT_TRUE(wait_until([&] { return virtual_camera_state().frames_delivered > before + 2; }, kTimeoutMs))
        << "the view stopped";
}

// ---- The BG-LED through the PLC worker, seen in the simulator ----

class CaptureBgLedTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        // The simulator comes first, because its port has to be in the environment before
        // platform_init() and the start of the worker.
        sim_ = std::make_unique<PlcSimProcess>();
        setenv("TAVO_PLC_PORT", sim_->port().c_str(), 1);
        platform_init();
        b_def_led = b_def_bg_led = b_def_satudet = 0;
        b_def_bgled = b_def_roomlight = 1; // no shut-off countdowns
        // Reset before the start: the flag may still be set from the previous stop, and the new
        // worker would take it as a call to end.
        PLC_comm_terminated = false;
        plc_ = start_worker("PLC_comm", PLC_comm_thread);
        PLC_comm_tag = plc_;
        ASSERT_NE(plc_, nullptr);
        // Waits for the first write with the lamps off. From here on the link is known to work,
        // and there is always a last write to look at.
        ASSERT_TRUE(last_write_is({0, 0, 0}, 0)) << "the PLC worker never wrote";
    }

    void TearDown() override
    {
        // The base class unfreezes first, while the PLC worker still runs, since an unfreeze may
        // switch the BG-LED. Then the worker is stopped, and after it the simulator it talks to.
        CaptureTest::TearDown();
        stop_worker(PLC_comm_tag, PLC_comm_terminated);
        plc_ = nullptr;
        unsetenv("TAVO_PLC_PORT");
        sim_.reset();
        for (GtkWidget *b : {btn_led, btn_bg_led, btn_white_plate, btn_bg_led_disable})
            gtk_widget_set_state(b, GTK_STATE_NORMAL);
        s_led = s_bg_led = s_white_plate = false;
    }

    // The holding registers the PLC last got, among the writes after `from`.
    bool last_write_is(const std::array<int, 3> &regs, size_t from)
    {
        // Register 0 is the BG-LED and register 1 the room light. Earlier writes after `from` may
        // differ; the newest one has to match before the time is up. To see the effect of an
        // action, take line_count() before it, or an old write can satisfy the wait.
        bool found = false;
        wait_until(
            [&] {
                const auto writes = PlcSimProcess::writes(sim_->lines(), from);
                found = !writes.empty() && writes.back() == regs;
                return found;
            },
            kTimeoutMs);
        return found;
    }

    // Waits for n more writes and returns them.
    std::vector<std::array<int, 3>> next_writes(size_t from, size_t n)
    {
        // May return more than n writes, as the worker goes on writing, or fewer when the time
        // runs out.
        wait_until([&] { return PlcSimProcess::writes(sim_->lines(), from).size() >= n; }, kTimeoutMs);
        return PlcSimProcess::writes(sim_->lines(), from);
    }

    std::unique_ptr<PlcSimProcess> sim_;
    GThread *plc_ = nullptr;
};

TEST_F(CaptureBgLedTest, FreezeSwitchesTheBgLedOffAndUnfreezeSwitchesItBackOn)
{
    bg_led_clicked(btn_bg_led, nullptr, nullptr);
    ASSERT_TRUE(s_bg_led);
    ASSERT_TRUE(last_write_is({1, 0, 0}, 0));

    size_t from = sim_->line_count();
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    EXPECT_TRUE(last_write_is({0, 0, 0}, from)) << "the BG-LED stayed on while frozen";
    // b_freeze_bgled remembers that the BG-LED was on when the freeze switched it off; the
    // unfreeze uses it to decide whether to light it again.
    EXPECT_TRUE(b_freeze_bgled);
    EXPECT_TRUE(gtk_widget_get_visible(btn_bg_led_disable));
    EXPECT_EQ(state(btn_bg_led_disable), GTK_STATE_ACTIVE);

    from = sim_->line_count();
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    EXPECT_TRUE(last_write_is({1, 0, 0}, from)) << "the BG-LED did not come back on";
    EXPECT_TRUE(s_bg_led);
    EXPECT_FALSE(b_freeze_bgled);
    EXPECT_FALSE(gtk_widget_get_visible(btn_bg_led_disable));
}

TEST_F(CaptureBgLedTest, FreezeWithTheBgLedOffLeavesItOff)
{
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    EXPECT_FALSE(b_freeze_bgled);
    EXPECT_TRUE(gtk_widget_get_visible(btn_bg_led_disable));
    EXPECT_EQ(state(btn_bg_led_disable), GTK_STATE_NORMAL);
    const size_t from = sim_->line_count();
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    EXPECT_FALSE(s_bg_led);
    // That a lamp stays off cannot be waited for, so ten further writes are looked at, each of
    // which must have the three outputs off.
    for (const auto &regs : next_writes(from, 10))
        EXPECT_EQ(regs, (std::array<int, 3>{0, 0, 0}));
}

TEST_F(CaptureBgLedTest, YesToTheQuestionLightsTheBgLedForTheSeriesOnly)
{
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    b_exp_mode = 1;
    CaptureFlow flow;
    flow.series_steps = {{SeriesStep::Cancel}};
    bool lit = false;
    size_t from = 0;
    flow.on_series_ready = [&](GtkWidget *) {
        lit = os_bg_led && PlcSimProcess::writes(sim_->lines()).back() == std::array<int, 3>{1, 0, 0};
        from = sim_->line_count();
        EXPECT_EQ(state(btn_bg_led), GTK_STATE_ACTIVE);
    };
    DialogAnswerer yes(kBgLedQuestionText, GTK_RESPONSE_YES);
    capture_clicked(btn_capture, nullptr, nullptr);

    EXPECT_TRUE(yes.answered());
    EXPECT_TRUE(lit) << "the series was taken before the PLC had the BG-LED on";
    // It was off at the freeze: off again, and the view still frozen.
    EXPECT_FALSE(s_bg_led);
    EXPECT_EQ(state(btn_bg_led), GTK_STATE_NORMAL);
    EXPECT_TRUE(last_write_is({0, 0, 0}, from));
    EXPECT_TRUE(s_freeze);
}

TEST_F(CaptureBgLedTest, WithTheRoomLightOnNoTakesTheSeriesWithTheLightsAsTheyAre)
{
    led_clicked(btn_led, nullptr, nullptr);
    bg_led_clicked(btn_bg_led, nullptr, nullptr);
    ASSERT_TRUE(last_write_is({1, 1, 0}, 0));
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    ASSERT_TRUE(b_freeze_bgled);
    ASSERT_TRUE(last_write_is({0, 1, 0}, 0));

    b_exp_mode = 1;
    CaptureFlow flow;
    flow.series_steps = {{SeriesStep::Cancel}};
    std::array<int, 3> during{};
    flow.on_series_ready = [&](GtkWidget *) { during = PlcSimProcess::writes(sim_->lines()).back(); };
    DialogAnswerer no(kBgLedQuestionText, GTK_RESPONSE_NO);
    capture_clicked(btn_capture, nullptr, nullptr);

    EXPECT_TRUE(no.answered());
    EXPECT_EQ(flow.series_windows, 1);
    EXPECT_EQ(during, (std::array<int, 3>{0, 1, 0}));
    // Still held off for the freeze, and shown as coming back with it.
    EXPECT_FALSE(s_bg_led);
    EXPECT_TRUE(b_freeze_bgled);
    EXPECT_EQ(state(btn_bg_led), GTK_STATE_ACTIVE);

    const size_t from = sim_->line_count();
    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
    EXPECT_TRUE(last_write_is({1, 1, 0}, from));
}

TEST_F(CaptureBgLedTest, UnfreezeBringsTheBgLedBackOnlyWhileItsShutOffHasNotEndedIt)
{
    const struct {
        bool shut_off_fires; // during the freeze
        bool series_between; // a multiple capture while frozen, the room light on
        const char *name;
    } cases[] = {{false, false, "countdown still running"},
                 {true, false, "shut off while frozen"},
                 {true, true, "shut off, then a series"}};
    const int old_disabled = b_def_bgled, old_cntmax = bgled_cntmax;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        b_def_bgled = 0;
        bgled_cntmax = 2;
        if (c.series_between)
            led_clicked(btn_led, nullptr, nullptr);
        bg_led_clicked(btn_bg_led, nullptr, nullptr);
        ASSERT_TRUE(bgled_timerflag);
        ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
        ASSERT_TRUE(b_freeze_bgled);
        auto_shutoff_timer();
        if (c.shut_off_fires)
            auto_shutoff_timer();
        EXPECT_EQ(bool(bgled_timerflag), !c.shut_off_fires);
        if (c.series_between) {
            b_exp_mode = 1;
            CaptureFlow flow;
            flow.series_steps = {{SeriesStep::Cancel}};
            DialogAnswerer no(kBgLedQuestionText, GTK_RESPONSE_NO);
            capture_clicked(btn_capture, nullptr, nullptr);
            b_exp_mode = 0;
            EXPECT_FALSE(no.answered()) << "asked about a BG-LED that is no longer held off";
            EXPECT_EQ(state(btn_bg_led), GTK_STATE_NORMAL);
        }

        const size_t from = sim_->line_count();
        ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
        const bool on = !c.shut_off_fires;
        EXPECT_EQ(s_bg_led.load(), on);
        EXPECT_EQ(state(btn_bg_led), on ? GTK_STATE_ACTIVE : GTK_STATE_NORMAL) << "the button tells another story";
        EXPECT_EQ(bool(bgled_timerflag), on) << "the countdown tells another story";
        const auto writes = next_writes(from, 3);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back()[0], on ? 1 : 0);

        // Off again for the next case, the countdown with it.
        if (s_bg_led)
            bg_led_clicked(btn_bg_led, nullptr, nullptr);
        if (s_led)
            led_clicked(btn_led, nullptr, nullptr);
        ASSERT_TRUE(last_write_is({0, 0, 0}, from));
    }
    b_def_bgled = old_disabled;
    bgled_cntmax = old_cntmax;
}

// ---- The BG-LED waits when no PLC acknowledges ----

// Ends a wait that never would: past its time it ends the PLC worker, as a
// close of the program does, and notes that it had to.
class Watchdog {
public:
    Watchdog()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              // Returns FALSE only if the time passed with done_ still unset. The predicate also
              // covers a finish() that came before the thread began to wait, whose notification
              // would otherwise be lost.
              if (!changed_.wait_for(lock, std::chrono::seconds(kSeconds), [this] { return done_; })) {
                  fired_ = true;
                  PLC_comm_terminated = true;
              }
          })
    {
    }
    ~Watchdog() { finish(); }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // TRUE when the wait had to be ended from outside.
    bool fired()
    {
        // The thread is joined before fired_ is read, so no lock is needed here and the answer can
        // no longer change.
        finish();
        return fired_;
    }

private:
    // Far beyond the bound of the waits (under half a second at the timing
    // below), and within the time a capture may take.
    static constexpr int kSeconds = 5;

    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        // finish() runs twice when fired() was called, a second time from the destructor. The
        // check keeps the second run from joining a thread that is already joined.
        if (thread_.joinable())
            thread_.join();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool fired_ = false;
    // Must stay the last member: members are built in the order of declaration, and the thread
    // uses the mutex, the condition and both flags as soon as it starts.
    std::thread thread_;
};

// A failed exchange costs some 0.2 s at this timing; a wait for the BG-LED
// gives up within half a second.
const PlcLinkTiming kFaultTiming = {0, 100000, 0, 10000, 20000, 1000, 100000};

// WorkerEnded: the PLC worker is gone, though its handle is still set. Silent: the simulator stops
// answering. WritesRefused: it answers writes with an exception. In none of the three is a new
// lamp state acknowledged.
enum class PlcFault { WorkerEnded, Silent, WritesRefused };

class CaptureBgLedFaultTest : public CaptureTest {
protected:
    void SetUp() override
    {
        CaptureTest::SetUp();
        b_def_led = b_def_bg_led = b_def_satudet = 0;
        b_def_bgled = b_def_roomlight = 1; // no shut-off countdowns
        // Set before a worker starts. No worker is started here, since each test chooses its fault
        // through start_plc().
        plc_link_timing = kFaultTiming;
        PLC_comm_terminated = false;
        sim_ = std::make_unique<PlcSimProcess>();
    }

    void TearDown() override
    {
        CaptureTest::TearDown();
        // The worker ends before the warning dialog is taken down, as it could open another one
        // otherwise.
        stop_plc();
        // The exchange takes the dialog out of the shared pointer in one step, so no one else
        // finds it there while it is being destroyed.
        if (GtkWidget *dialog = dlg_comm_warn.exchange(nullptr))
            gtk_widget_destroy(dialog);
        unsetenv("TAVO_PLC_PORT");
        sim_.reset();
        plc_link_timing = kPlcLinkRealTiming;
        gtk_widget_set_state(btn_bg_led, GTK_STATE_NORMAL);
        s_led = s_bg_led = s_white_plate = false;
        process_pending_events();
    }

    // The PLC worker, working until the fault comes.
    void start_plc(PlcFault fault)
    {
        // An empty port makes no context: the worker ends at once, its
        // handle left as it was.
        setenv("TAVO_PLC_PORT", fault == PlcFault::WorkerEnded ? "" : sim_->port().c_str(), 1);
        platform_init();
        // The simulator runs on from case to case, so the first write of this worker is looked for
        // after this point and not among those of an earlier one.
        const size_t from = sim_->line_count();
        PLC_comm_tag = start_worker("PLC_comm", PLC_comm_thread);
        ASSERT_NE(PLC_comm_tag, nullptr);
        if (fault == PlcFault::WorkerEnded) {
            ASSERT_TRUE(wait_until([] { return !PLC_comm_running; }, kTimeoutMs));
            return;
        }
        ASSERT_TRUE(
            wait_until([&] { return !PlcSimProcess::writes(sim_->lines(), from).empty(); }, kTimeoutMs));
        // The fault is switched on after a first good write, so the worker meets it on a working
        // link and not while connecting.
        ASSERT_TRUE(sim_->command(fault == PlcFault::Silent ? "silent" : "exception write"));
    }

    void stop_plc()
    {
        stop_worker(PLC_comm_tag, PLC_comm_terminated);
        // Cleared once the worker has ended, so the next start_plc() gets a worker that keeps
        // running, even if the Watchdog had set the flag.
        PLC_comm_terminated = false;
    }

    std::unique_ptr<PlcSimProcess> sim_;
};

TEST_F(CaptureBgLedFaultTest, MultipleCaptureGoesOnWithoutAnAcknowledgement)
{
    const struct {
        PlcFault fault;
        const char *name;
    } cases[] = {{PlcFault::WorkerEnded, "worker ended"},
                 {PlcFault::Silent, "PLC silent"},
                 {PlcFault::WritesRefused, "writes refused"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start_plc(c.fault);
        ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
        b_exp_mode = 1;
        CaptureFlow flow;
        flow.series_steps = {{SeriesStep::Cancel}};
        DialogAnswerer yes(kBgLedQuestionText, GTK_RESPONSE_YES);
        {
            Watchdog watchdog;
            capture_clicked(btn_capture, nullptr, nullptr);
            EXPECT_FALSE(watchdog.fired()) << "the capture waited for the BG-LED without end";
        }
        EXPECT_TRUE(yes.answered());
        EXPECT_EQ(flow.series_windows, 1);
        EXPECT_EQ(state(btn_capture), GTK_STATE_NORMAL);
        EXPECT_TRUE(s_freeze);

        ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
        b_exp_mode = 0;
        stop_plc();
        ASSERT_TRUE(sim_->command("answer"));
    }
}

TEST_F(CaptureBgLedFaultTest, TheBgLedWaitDrawsADialogOpenedMeanwhile)
{
    start_plc(PlcFault::WritesRefused);
    // As the worker opens it, and nothing has run the main loop since.
    GtkWidget *dialog = create_comm_warn_dlg();
    dlg_comm_warn = dialog;
    // Not on the stack: the dialog outlives this body (the tear-down still
    // draws it before destroying it), and so does its handler.
    static int exposes;
    exposes = 0;
    g_signal_connect(dialog, "expose-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer count) -> gboolean {
                         ++*static_cast<int *>(count);
                         return FALSE;
                     }),
                     &exposes);
    s_bg_led = true;
    {
        Watchdog watchdog;
        capture_steps::wait_bg_led_applied();
        EXPECT_FALSE(watchdog.fired()) << "the wait for a refused write never ended";
    }
    EXPECT_GT(exposes, 0) << "the screen stayed dead while the capture waited";
    EXPECT_FALSE(os_bg_led.load());
}

// ---- The main window's Print after a capture: the picture on the screen ----

namespace {

// The camera area as the server shows it, 450 x 600.
GdkPixbuf *camera_area_shot()
{
    process_pending_events();
    gdk_flush();
    return gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(ccdimage), gdk_colormap_get_system(), 0, 0, 0,
                                        0, 450, 600);
}

// Pictures reduced to cells of mean grey, so that the printed page (1280
// x 853 rows for the 50 % band) and the band the camera area shows (rows
// 150 to 450) can be set side by side. Read noise and the reductions keep
// one picture within a few levels; a frame of 20 % more exposure is far
// off (some 29 levels here).
constexpr int kCellCols = 30, kCellRows = 20;

std::vector<double> page_cells(const SpooledJob &job)
{
    constexpr int kPictureRows = 853;
    std::vector<double> cells;
    for (int cy = 0; cy < kCellRows; ++cy)
        for (int cx = 0; cx < kCellCols; ++cx) {
            double sum = 0;
            int n = 0;
            for (int y = cy * kPictureRows / kCellRows; y < (cy + 1) * kPictureRows / kCellRows; ++y)
                for (int x = cx * 1280 / kCellCols; x < (cx + 1) * 1280 / kCellCols; ++x, ++n)
                    sum += job.at(x, y);
            cells.push_back(sum / n);
        }
    return cells;
}

std::vector<double> shown_cells(GdkPixbuf *shot)
{
    constexpr int kBandTop = 150, kShownRows = 300;
    const guchar *pixels = gdk_pixbuf_get_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    std::vector<double> cells;
    for (int cy = 0; cy < kCellRows; ++cy)
        for (int cx = 0; cx < kCellCols; ++cx) {
            double sum = 0;
            int n = 0;
            for (int y = kBandTop + cy * kShownRows / kCellRows; y < kBandTop + (cy + 1) * kShownRows / kCellRows; ++y)
                for (int x = cx * 450 / kCellCols; x < (cx + 1) * 450 / kCellCols; ++x, ++n)
                    sum += pixels[size_t(y) * stride + size_t(x) * channels + 1];
            cells.push_back(sum / n);
        }
    return cells;
}

double mean_cell_difference(const std::vector<double> &a, const std::vector<double> &b)
{
    double diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff += std::fabs(a[i] - b[i]);
    return diff / double(a.size());
}

} // namespace

TEST_F(CaptureTest, PrintAfterACapturePrintsThePictureTheCameraAreaShows)
{
    const std::string spool = root_->path("/spool");
    g_mkdir_with_parents(spool.c_str(), 0755);
    setenv("P95D_SPOOL", spool.c_str(), 1);
    install_capture_print_handler();
    // The date stamp changes each second on the live picture; the rest of
    // it is the scene and the exposure line.
    const int date_on = b_def_date;
    b_def_date = 0;
    // The series' last frame is exposed 20 % longer than the base: were it
    // printed, the page would be a fifth brighter than the screen.
    set_live_exposure(0.100);
    i_multi_exp_interval = 20;
    // With a light on, a series while frozen asks nothing about the BG-LED.
    s_led = true;
    for (const bool multiple : {false, true})
        for (const bool frozen : {false, true})
            for (const bool saved : {false, true}) {
                const std::string name = std::string("P") + (multiple ? "M" : "S") + (frozen ? "F" : "L") +
                                         (saved ? "S" : "C");
                SCOPED_TRACE(name);
                if (frozen) {
                    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
                }
                GdkPixbuf *before = camera_area_shot();
                ASSERT_NE(before, nullptr);
                const std::vector<double> shown_before = shown_cells(before);
                g_object_unref(before);
                b_exp_mode = multiple ? 1 : 0;
                {
                    CaptureFlow flow;
                    if (multiple) {
                        flow.series_steps = {saved ? SeriesStep{SeriesStep::Choose, 5} : SeriesStep{SeriesStep::Cancel}};
                        if (saved)
                            flow.preview_answers = {GTK_RESPONSE_OK};
                    } else {
                        flow.preview_answers = {saved ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL};
                    }
                    if (saved)
                        flow.saves = {{name, IMG_TYPE_PNG, 0}};
                    capture_clicked(btn_capture, nullptr, nullptr);
                    EXPECT_EQ(flow.unexpected, 0) << (flow.messages.empty() ? "" : flow.messages[0]);
                    EXPECT_EQ(flow.saved.size(), saved ? 1u : 0u);
                }
                b_exp_mode = 0;
                // The main window says where the file went; the mark says
                // the picture is frozen, over the picture, never in it.
                if (saved) {
                    EXPECT_EQ(shown_transient_note(), "Saved " + name + ".png\nin /var/tavo_images");
                }
                EXPECT_EQ(frozen_mark_shown(), frozen);
                GdkPixbuf *shot = camera_area_shot();
                ASSERT_NE(shot, nullptr);
                // Live, a busy machine may still show a frame taken while the
                // capture handed the camera back: the scene at the base
                // exposure comes within a moment (a series' longer frame left
                // on the screen would stay, a fifth brighter).
                for (int i = 0; !frozen && i < 20 && mean_cell_difference(shown_cells(shot), shown_before) >= 4.0;
                     ++i) {
                    g_object_unref(shot);
                    g_usleep(100 * 1000);
                    process_pending_events();
                    shot = camera_area_shot();
                    ASSERT_NE(shot, nullptr);
                }
                print_clicked(btn_print, nullptr, nullptr);
                EXPECT_EQ(shown_transient_note(), "Sent to the printer.");
                SpooledJob job;
                const std::string page = spool + "/p95d-" + std::to_string(getpid()) + "-" + std::to_string(idJob) + ".pgm";
                ASSERT_TRUE(read_pgm(page, job)) << "no page spooled at " << page;
                EXPECT_EQ(job.width, 1280);
                EXPECT_EQ(job.height, 960);
                const std::vector<double> shown = shown_cells(shot);
                // Frozen, the screen keeps the frozen picture; live, it shows
                // the scene at the same exposure.
                EXPECT_LT(mean_cell_difference(shown, shown_before), 4.0) << "the screen changed its picture";
                EXPECT_LT(mean_cell_difference(page_cells(job), shown), 4.0) << "the page is not the picture on the screen";
                g_object_unref(shot);

                if (frozen) {
                    ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
                }
            }
    s_led = false;
    b_def_date = date_on;
    unsetenv("P95D_SPOOL");
}

// Printing against the stand-in printer library: the jobs it spools, the
// records and calls it is handed, the error dialog for every code at every
// step, and the two Print buttons' handlers.
//
// The four library calls are defined here as well: the program's calls land
// on these, which note what they are handed and pass it on to the stand-in
// library itself, opened by its path.
// GoogleTest before the camera header, whose X11 macros (None) it would trip on.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "platform/video_device.h"
#include "images/images.h"
#include "printing/p95d.h"
#include "printing/print.h"
#include "saving/savefile.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "shell/screen_notes.h"
#include "sim/virtual_camera.h"
#include "tests/support/gui_util.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/spooled_job.h"
#include "tests/support/stdout_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// ---- What the library is handed ----

template <typename T> std::vector<uint8_t> bytes_of(const T *record)
{
    // Reading the record as raw bytes takes in its padding too, so a record compared this way has
    // to be built from zeroed memory. One pointer stands for exactly one record of type T.
    const auto *p = reinterpret_cast<const uint8_t *>(record);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

// Tests the padding as well as the fields, since it goes through bytes_of. A record whose fields
// are zero but whose padding holds leftovers fails.
template <typename T> bool all_zero(const T *record)
{
    const std::vector<uint8_t> b = bytes_of(record);
    return std::all_of(b.begin(), b.end(), [](uint8_t v) { return v == 0; });
}

// Gives -1 when the root window has no cursor set. That differs from both GDK_WATCH and
// GDK_LEFT_PTR, so a comparison with either fails instead of passing by chance.
GdkCursorType root_cursor()
{
    GdkCursor *cursor = gdk_window_get_cursor(gdk_get_default_root_window());
    return cursor != nullptr ? gdk_cursor_get_cursor_type(cursor) : GdkCursorType(-1);
}

// What the four wrappers below note during a print. Calls and job numbers pile up in order, so a
// test that counts them over several prints resets the whole record in between. The initial values
// are ones the tests do not expect, so a field that no wrapper reached shows up as a failure.
struct Seen {
    std::vector<std::string> calls;
    std::vector<int32_t> jobs;
    // Identity: zero when asked for, then the very record the library filled
    // handed to every later call.
    bool id_zero_on_entry = false;
    // Compared as an address only and not read through, because the record it points to belongs to
    // the program.
    const P95IDinfo *id = nullptr;
    std::vector<uint8_t> id_filled;
    // Starts true and can only turn false. It also stays true when no later call came, so it means
    // something only together with a check of the calls list.
    bool id_passed_on = true;
    bool status_zero_on_entry = false;
    std::vector<uint8_t> params, params2, effect;
    P95BandImageParams band{};
    int32_t memory_clear = -1;
    // The screen as the first call finds it.
    GtkStateType button_state = GTK_STATE_INSENSITIVE;
    GdkCursorType cursor = GdkCursorType(-1);
    bool pending_ran = false;
};
// One record for the whole program, because the wrappers have C linkage and no argument through
// which a test could hand them its own.
Seen seen;
// Looked at when the first call comes.
GtkWidget *watched_button = nullptr;
// Set by the idle callback that print_on_main_window queues, and copied into seen when the first
// library call arrives.
bool pending_flag = false;

template <typename F> F standin(const char *name)
{
    // Opened once, on the first call, and kept for the life of the process. RTLD_LOCAL keeps its
    // symbols, which have the same names as the wrappers here, out of the lookup for other
    // libraries.
    static void *library = dlopen(P95D_STANDIN_PATH, RTLD_NOW | RTLD_LOCAL);
    void *symbol = library != nullptr ? dlsym(library, name) : nullptr;
    if (symbol == nullptr) {
        // Covers both failures, a library that did not open and a name it lacks. dlerror tells
        // which one it was, and the run ends because no print could go through.
        fprintf(stderr, "cannot find %s in %s: %s\n", name, P95D_STANDIN_PATH, dlerror());
        abort();
    }
    return reinterpret_cast<F>(symbol);
}

// Checks the address and the bytes, so it catches both a copy handed on in place of the record and
// a record changed since the library filled it. One mismatch sticks for the rest of the print.
void note_passed_on(const P95IDinfo *id)
{
    seen.id_passed_on = seen.id_passed_on && id == seen.id && bytes_of(id) == seen.id_filled;
}

} // namespace

extern "C" uint32_t P95GetPrinterInfo(PP95IDinfo idInfo)
{
    seen.calls.push_back("GetPrinterInfo");
    // Has to come before the call below, which fills the record.
    seen.id_zero_on_entry = all_zero(idInfo);
    if (watched_button != nullptr)
        seen.button_state = gtk_widget_get_state(watched_button);
    seen.cursor = root_cursor();
    seen.pending_ran = pending_flag;
    const uint32_t code = standin<uint32_t (*)(PP95IDinfo)>("P95GetPrinterInfo")(idInfo);
    seen.id = idInfo;
    seen.id_filled = bytes_of(idInfo);
    return code;
}

extern "C" uint32_t P95CheckPrinter(PP95StatusInfo status, PP95IDinfo idInfo)
{
    seen.calls.push_back("CheckPrinter");
    // Looked at before the record goes to the library, as its contents may be different
    // afterwards.
    seen.status_zero_on_entry = all_zero(status);
    note_passed_on(idInfo);
    return standin<uint32_t (*)(PP95StatusInfo, PP95IDinfo)>("P95CheckPrinter")(status, idInfo);
}

extern "C" uint32_t P95SetPrintParameter2(PP95PrinterParams2 params, PP95IDinfo idInfo)
{
    seen.calls.push_back("SetPrintParameter2");
    seen.params2 = bytes_of(params);
    note_passed_on(idInfo);
    return standin<uint32_t (*)(PP95PrinterParams2, PP95IDinfo)>("P95SetPrintParameter2")(params, idInfo);
}

extern "C" uint32_t P95SendImagePrint(PP95PrinterParams params, PP95BandImageParams band,
                                      PP95ImageEffectParams effect, int32_t iMemoryClearDefault, int32_t idJob,
                                      PP95IDinfo idInfo)
{
    seen.calls.push_back("SendImagePrint");
    seen.params = bytes_of(params);
    // Copies the band record but not the raster it points to. After the print the tests may
    // compare baseAddr with null but must not read through it.
    seen.band = *band;
    seen.effect = bytes_of(effect);
    seen.memory_clear = iMemoryClearDefault;
    // Noted before the result is known, so the number of a failed send is in the list too.
    seen.jobs.push_back(idJob);
    note_passed_on(idInfo);
    using Send = uint32_t (*)(PP95PrinterParams, PP95BandImageParams, PP95ImageEffectParams, int32_t, int32_t,
                              PP95IDinfo);
    return standin<Send>("P95SendImagePrint")(params, band, effect, iMemoryClearDefault, idJob, idInfo);
}

namespace {

// In the order a print calls them. The error test relies on this order: a failure at index 2 must
// leave exactly the first three names in seen.calls.
const std::vector<std::string> kAllSteps = {"GetPrinterInfo", "CheckPrinter", "SetPrintParameter2",
                                            "SendImagePrint"};

// ---- The spool ----

using Job = SpooledJob;

// ---- Expected rasters, worked out here ----

uint8_t grey_of(const guchar *px)
{
    // The cast drops the fraction instead of rounding. The weights add up to 0.9999, so pure white
    // gives 254.97 and becomes 254. A picture pixel therefore cannot reach 255, which tells it
    // apart from the paper's white padding.
    return uint8_t(0.2989 * px[0] + 0.587 * px[1] + 0.114 * px[2]);
}

// The job a picture prints as when scaled to 1280 x scaled_height: its grey
// rows (those the paper takes), then white.
std::vector<uint8_t> expected_job(GdkPixbuf *picture, int scaled_height, int paper)
{
    // The width is stretched to 1280 whatever the proportions; keeping them is up to the
    // scaled_height the caller gives. The interpolation has to be the one the program uses, as the
    // rasters are compared byte for byte.
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(picture, 1280, scaled_height, GDK_INTERP_HYPER);
    std::vector<uint8_t> job(size_t(1280) * paper, 255);
    // Handles both a short and a long picture. With 853 rows on 960 of paper the last 107 rows
    // keep their 255; with 6000 rows on 5760 the last 240 are dropped.
    const int rows = std::min(scaled_height, paper);
    // Rows in a pixbuf may be padded and pixels may have three or four bytes, so both steps are
    // asked for and not worked out from the width.
    const int stride = gdk_pixbuf_get_rowstride(scaled), channels = gdk_pixbuf_get_n_channels(scaled);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 1280; ++x)
            job[size_t(y) * 1280 + x] = grey_of(gdk_pixbuf_get_pixels(scaled) + y * stride + x * channels);
    g_object_unref(scaled);
    return job;
}

// Differences between two rasters, told by the first row that differs.
std::string first_difference(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want)
{
    // The sizes must agree before std::mismatch runs, because it is given no end for the second
    // raster and would read past a shorter one.
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    const auto m = std::mismatch(got.begin(), got.end(), want.begin());
    if (m.first == got.end())
        return "";
    // Turns the flat index back into a place on the page: index 2570 is row 2, column 10, since
    // two rows take 2560 bytes.
    const size_t at = size_t(m.first - got.begin());
    return "row " + std::to_string(at / 1280) + " column " + std::to_string(at % 1280) + ": " +
           std::to_string(*m.first) + " instead of " + std::to_string(*m.second);
}

// A picture with detail in both directions, so a wrong scale shows.
GdkPixbuf *test_picture(int width, int height, bool alpha)
{
    // The caller owns the result and has to unref it. Red runs mostly along x and blue down y,
    // while green is a chequer of 8-pixel squares: 20 at x 0, y 0 and 220 at x 8, y 0.
    GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int stride = gdk_pixbuf_get_rowstride(p), channels = gdk_pixbuf_get_n_channels(p);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar *px = gdk_pixbuf_get_pixels(p) + y * stride + x * channels;
            px[0] = guchar((x * 5 + y) % 256);
            px[1] = guchar(((x / 8 + y / 8) % 2) * 200 + 20);
            px[2] = guchar((y * 3) % 256);
            if (alpha)
                px[3] = guchar(x % 256);
        }
    return p;
}

// The camera's last portrait frame: stripes and a gradient, and a white
// block so full scale is in it.
void fill_camera_frame()
{
    // Held for the whole fill, so a reader that takes the lock cannot get a half-written frame.
    // The gradient stops at 249 because of the modulo, which leaves 255 to the block alone.
    g_rw_lock_writer_lock(&xvimage_lock);
    for (int y = 0; y < 1600; ++y)
        for (int x = 0; x < 1200; ++x)
            g_pImg_CClock[size_t(y) * 1200 + x] =
                (x >= 100 && x < 300 && y >= 500 && y < 700) ? 255 : guchar((x / 3 + y / 7) % 250);
    g_rw_lock_writer_unlock(&xvimage_lock);
}

// ---- Dialogs ----

std::string escaped(const std::string &text)
{
    // The escaped text is a fresh allocation, so it is copied into the string before it is freed.
    gchar *e = g_markup_escape_text(text.c_str(), -1);
    std::string out = e;
    g_free(e);
    return out;
}

// The error dialog's markup, written out here; the values go in escaped
// ("Can't" holds a quote).
std::string error_markup(const std::string &step, unsigned long code, const std::string &text)
{
    // Has to match the program's markup character for character, because dialogs are recognised by
    // it. For the step SendImagePrint with code 1002 the text inside the tags reads
    // "SendImagePrint : (1002) Paper-out".
    return "<span font_desc=\"Sans 12\">" + escaped(step) + " : (" + std::to_string(code) + ") " + escaped(text) +
           "</span>";
}

// What every error dialog must be: modal, of the error type, kept centred,
// with one button, OK.
void expect_error_dialog_form(GtkWidget *dialog)
{
    // Checked with ASSERT because the casts below depend on it. A failed ASSERT leaves only this
    // helper; the caller carries on and still gets the dialog answered.
    ASSERT_TRUE(GTK_IS_MESSAGE_DIALOG(dialog));
    GtkMessageType type;
    GtkWindowPosition position;
    g_object_get(dialog, "message-type", &type, "window-position", &position, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(position, GTK_WIN_POS_CENTER_ALWAYS);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    GList *buttons = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->action_area));
    // Also guards the next line, which takes the first element of the list without looking whether
    // there is one.
    ASSERT_EQ(g_list_length(buttons), 1u);
    GtkWidget *ok = GTK_WIDGET(buttons->data);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), GTK_STOCK_OK);
    // The label alone would not show what the button does, so the response it sends is checked as
    // well.
    EXPECT_EQ(gtk_dialog_get_response_for_widget(GTK_DIALOG(dialog), ok), GTK_RESPONSE_OK);
    g_list_free(buttons);
}

// Answers at once every message dialog but the expected one, keeping its
// markup, so a test that gets another dialog (or one more) fails with it
// instead of hanging; the expected one too if it stays up for seconds.
class StrayDialogCloser {
public:
    // With no expected markup, message dialogs that show are closed as they are found, which suits
    // a test that wants none.
    explicit StrayDialogCloser(std::string expected = "") : expected_(std::move(expected))
    {
        // The timer fires inside a dialog's own main loop, which is how it can act while the print
        // call is blocked. It holds a plain pointer to this object, so the object has to stay in
        // place, and the destructor removes the timer.
        source_ = gdk_threads_add_timeout(50, close, this);
    }
    ~StrayDialogCloser() { g_source_remove(source_); }
    // A copy would remove the same timer a second time, and the callback would go on knowing only
    // the first object.
    StrayDialogCloser(const StrayDialogCloser &) = delete;
    StrayDialogCloser &operator=(const StrayDialogCloser &) = delete;
    const std::string &closed() const { return closed_; }

private:
    static gboolean close(gpointer data)
    {
        auto *self = static_cast<StrayDialogCloser *>(data);
        // Counts from the construction, not from when the dialog appears. At 50 ms a tick the
        // limit is passed on the 61st tick, a little after three seconds. An expected dialog
        // closed that way is recorded too, which makes with_dialog fail.
        const bool waited_long = ++self->ticks_ > 60;
        GList *windows = gtk_window_list_toplevels();
        for (GList *w = windows; w != nullptr; w = w->next) {
            if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
                continue;
            // gtk_label_get_label gives the text with its markup, as it was set.
            // gtk_label_get_text would strip the tags, and nothing would match the expected
            // string.
            const char *markup = gtk_label_get_label(GTK_LABEL(GTK_MESSAGE_DIALOG(w->data)->label));
            if (markup == self->expected_ && !waited_long)
                continue;
            // Recorded before the response goes out, while the dialog and its label are certainly
            // still there. The brackets keep several dialogs apart in the failure message.
            self->closed_ += std::string("[") + markup + "]";
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
        // Keeps the timer running, so a second dialog after the first is dealt with as well.
        return TRUE;
    }
    std::string expected_;
    guint source_ = 0;
    int ticks_ = 0;
    std::string closed_;
};

// ---- The camera ----

// The simulated camera opened afresh, as the camera worker opens it, and
// polled until a still can be made of its frame (unless it delivers none).
::testing::AssertionResult open_camera(bool frames)
{
    // A descriptor above zero stands for an open camera here. It is stopped and closed before the
    // simulation is reset, and set to 0 so that the old descriptor is not used again.
    if (cam_fd > 0) {
        StopCamera();
        video_close(cam_fd);
        cam_fd = 0;
    }
    virtual_camera_reset();
    // Comes after the reset, so the reset cannot undo it, and before PlayCamera, so the camera
    // opens with the choice already made.
    virtual_camera_set_no_frames(!frames);
    video_device_set_ops(virtual_camera_ops());
    StdoutCapture quiet;
    if (!PlayCamera(0))
        return ::testing::AssertionFailure() << "the simulated camera did not open";
    // Without frames the loop below could only run out and report a failure.
    if (!frames)
        return ::testing::AssertionSuccess();
    // With a pause of a millisecond after each try this waits at least five seconds before it
    // gives up.
    for (int i = 0; i < 5000; i++) {
        PollCameraDisplay();
        // Null until a frame has come. The still belongs to the caller and is dropped at once, as
        // only its existence matters here.
        if (GdkPixbuf *still = GetStillImage()) {
            g_object_unref(still);
            return ::testing::AssertionSuccess();
        }
        g_usleep(1000);
    }
    return ::testing::AssertionFailure() << "no frame came";
}

// ---- The fixture ----

class PrintTest : public MainWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        // The camera is opened only along with the window and then shared by the tests, so a test
        // that changes the camera has to put it back itself.
        if (build_main_window_once()) {
            InitCameraVariables();
            ASSERT_TRUE(open_camera(true));
        }
    }

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        setenv("P95D_SPOOL", spool().c_str(), 1);
        unsetenv("P95D_ABSENT");
        unsetenv("P95D_FAIL");
        seen = Seen{};
        watched_button = btn_print;
        pending_flag = false;
        i_mask_size = 100.0;
        gamma_factor = 1.0;
        // A borrowed pointer: the print handler clears it without dropping a reference, so setting
        // it to null here loses nothing.
        print_pixbuf = nullptr;
        mj_btn_set_on(btn_print, false);
        process_pending_events();
    }

    void TearDown() override
    {
        unsetenv("P95D_SPOOL");
        unsetenv("P95D_ABSENT");
        unsetenv("P95D_FAIL");
        watched_button = nullptr;
        print_pixbuf = nullptr;
    }

    std::string spool() const { return root_->path("/tmp"); }

    // The names come back sorted because readdir promises no order. A spool directory that cannot
    // be opened counts as empty.
    std::vector<std::string> spooled() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(spool().c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The process id is part of the name: job 7 of process 4321 is p95d-4321-7.pgm. The spooled()
    // lists can therefore be compared with names built here.
    std::string job_file(int job) const
    {
        return "p95d-" + std::to_string(getpid()) + "-" + std::to_string(job) + ".pgm";
    }

    // The job the stand-in spooled under this number.
    ::testing::AssertionResult read_job(int job, Job &out) const
    {
        if (!read_pgm(spool() + "/" + job_file(job), out))
            return ::testing::AssertionFailure() << "no job " << job << " in the spool";
        return ::testing::AssertionSuccess();
    }

    // Runs the print, answering the dialog it must show; a failure naming
    // what showed when that dialog never came or another one came too.
    ::testing::AssertionResult with_dialog(const std::string &markup, const std::function<void()> &print,
                                           std::function<void(GtkWidget *)> inspect = expect_error_dialog_form)
    {
        // Both helpers get the same markup and share the work: the answerer inspects and answers
        // that dialog, while the closer leaves it alone and gets rid of others. They must exist
        // before print() runs, since print() does not return while a dialog is up.
        StrayDialogCloser stray(markup);
        DialogAnswerer answerer(markup, GTK_RESPONSE_OK, std::move(inspect));
        print();
        // Gives a dialog that appears only after print() has returned a chance to be seen before
        // the verdict.
        process_pending_events();
        if (!answerer.answered() || !stray.closed().empty())
            return ::testing::AssertionFailure() << (answerer.answered() ? "" : "no dialog ") << markup
                                                 << "; shown besides: " << stray.closed();
        return ::testing::AssertionSuccess();
    }

    static void print_on_main_window()
    {
        // Queued just before the click, so it runs only if the handler lets the main loop turn. If
        // pending_flag is set at the first library call, the events were processed before it and
        // not after. The callback returns FALSE and so runs once.
        g_idle_add(
            [](gpointer) {
                pending_flag = true;
                return gboolean(FALSE);
            },
            nullptr);
        EXPECT_TRUE(print_clicked(btn_print, nullptr, nullptr));
    }
};

// ---- The main window's Print: the camera still in proportion ----

TEST_F(PrintTest, MainWindowPrintsTheCameraStillInProportion)
{
    struct Case {
        double mask;
        int picture_rows, paper;
    };
    // The expected rows are 1600 * 1280 / 1200 = 1706.67, times the mask percentage, with the
    // fraction dropped: 1706 at 100, 853 at 50 and 1280 at 75. Only the middle case is shorter
    // than its paper.
    for (const Case &c : {Case{100.0, 1706, 1706}, Case{50.0, 853, 960}, Case{75.0, 1280, 1280}}) {
        SCOPED_TRACE(c.mask);
        i_mask_size = c.mask;
        fill_camera_frame();
        // Taken after the mask size and the frame are set and before the print, so both pictures
        // come from the same state.
        GdkPixbuf *still = GetStillImage();
        ASSERT_NE(still, nullptr);
        const std::vector<uint8_t> want = expected_job(still, c.picture_rows, c.paper);
        g_object_unref(still);

        print_on_main_window();
        Job job;
        // After a print idJob holds the number just used, not the next free one.
        ASSERT_TRUE(read_job(idJob, job));
        EXPECT_EQ(job.width, 1280);
        EXPECT_EQ(job.height, c.paper);
        EXPECT_EQ(first_difference(job.rows, want), "");
        // The picture never prints pure white; only the padding does.
        const auto white_rows = std::count(job.rows.begin(), job.rows.end(), 255) / 1280;
        // For the 50 percent case this comes to 960 - 853 = 107 rows, and to none for the other
        // two.
        EXPECT_EQ(white_rows, c.paper - c.picture_rows);
    }
}

TEST_F(PrintTest, RecordsAreFilledAsTheLibraryTakesThem)
{
    // Half size gives the 960 rows of paper that the pixel size and the band bounds below expect.
    i_mask_size = 50.0;
    fill_camera_frame();
    print_on_main_window();
    ASSERT_EQ(seen.calls, kAllSteps);

    P95PrinterParams params;
    // memset and not an initialiser, because the comparison is by bytes and the padding has to be
    // zero as well.
    std::memset(&params, 0, sizeof params);
    params.ver = 100;
    params.flags1 = 1;
    params.printPixel = {1280, 960};
    params.printCount = 1;
    params.paperType = 1;
    EXPECT_EQ(seen.params, bytes_of(&params));

    P95PrinterParams2 params2;
    std::memset(&params2, 0, sizeof params2);
    params2.margin = 5;
    params2.paperSaving = 1;
    params2.buzzerSound = 1;
    EXPECT_EQ(seen.params2, bytes_of(&params2));

    P95ImageEffectParams effect;
    std::memset(&effect, 0, sizeof effect);
    effect.ver = 100;
    EXPECT_EQ(seen.effect, bytes_of(&effect));

    EXPECT_NE(seen.band.baseAddr, nullptr);
    // Negative, so the step from one row to the next goes 1280 bytes back in memory.
    EXPECT_EQ(seen.band.rowBytes, -1280);
    EXPECT_EQ(seen.band.bounds.left, 0);
    EXPECT_EQ(seen.band.bounds.top, 0);
    EXPECT_EQ(seen.band.bounds.right, 1280);
    EXPECT_EQ(seen.band.bounds.bottom, 960);
    EXPECT_EQ(seen.memory_clear, 0);
    ASSERT_EQ(seen.jobs.size(), 1u);
    EXPECT_EQ(seen.jobs[0], idJob);

    EXPECT_TRUE(seen.id_zero_on_entry);
    EXPECT_TRUE(seen.status_zero_on_entry);
    EXPECT_TRUE(seen.id_passed_on) << "the later calls did not get the identity the library filled";
}

TEST_F(PrintTest, ButtonPressedAndWatchPointerWhileItPrints)
{
    fill_camera_frame();
    print_on_main_window();
    ASSERT_FALSE(seen.calls.empty());
    // The button and the cursor can only be drawn in their new state if events run before the
    // blocking library calls.
    EXPECT_TRUE(seen.pending_ran) << "events were not processed before the library was called";
    EXPECT_EQ(seen.button_state, GTK_STATE_ACTIVE);
    EXPECT_EQ(seen.cursor, GDK_WATCH);
    EXPECT_EQ(gtk_widget_get_state(btn_print), GTK_STATE_NORMAL);
    EXPECT_EQ(root_cursor(), GDK_LEFT_PTR);

    // Also when the print ends in the error dialog: pressed and waiting
    // while it shows, restored after.
    setenv("P95D_ABSENT", "1", 1);
    // Neither start value is one the checks below accept, so they fail if the inspector did not
    // run.
    GtkStateType during_state = GTK_STATE_INSENSITIVE;
    GdkCursorType during_cursor = GdkCursorType(-1);
    EXPECT_TRUE(with_dialog(
        error_markup("GetPrinterInfo", 100, "Printer could not be found."), [] { print_on_main_window(); },
        [&](GtkWidget *dialog) {
            // Passing an own inspector replaces the default one, so the form of the dialog has to
            // be checked from here.
            expect_error_dialog_form(dialog);
            during_state = gtk_widget_get_state(btn_print);
            during_cursor = root_cursor();
        }));
    EXPECT_EQ(during_state, GTK_STATE_ACTIVE);
    EXPECT_EQ(during_cursor, GDK_WATCH);
    EXPECT_EQ(gtk_widget_get_state(btn_print), GTK_STATE_NORMAL);
    EXPECT_EQ(root_cursor(), GDK_LEFT_PTR);
}

TEST_F(PrintTest, WithoutACameraStillNothingIsPrintedAndAllIsRestored)
{
    // Without this buffer there is no frame to make a still from. The pointer is put back right
    // after the print and before the checks, so that later tests find it whatever the outcome.
    guchar *frame = g_pImg_CClock;
    g_pImg_CClock = nullptr;
    const int job_before = idJob;
    print_on_main_window();
    g_pImg_CClock = frame;

    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(idJob, job_before);
    EXPECT_TRUE(spooled().empty());
    EXPECT_EQ(gtk_widget_get_state(btn_print), GTK_STATE_NORMAL);
    EXPECT_EQ(root_cursor(), GDK_LEFT_PTR);
}

// ---- The preview's Print: stretched to the head at its own height ----

TEST_F(PrintTest, WithNoFrameSinceTheCameraOpenedNothingIsPrinted)
{
    // The frame buffers hold only zeros: a black page is no picture.
    ASSERT_TRUE(open_camera(false));
    for (int i = 0; i < 5; i++)
        PollCameraDisplay();
    const int job_before = idJob;
    print_on_main_window();
    // Opened again before the checks, because the suite opens the camera only once and the
    // following tests need its frames.
    ASSERT_TRUE(open_camera(true));

    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(idJob, job_before);
    EXPECT_TRUE(spooled().empty());
    EXPECT_EQ(gtk_widget_get_state(btn_print), GTK_STATE_NORMAL);
    EXPECT_EQ(root_cursor(), GDK_LEFT_PTR);
}

TEST_F(PrintTest, PreviewPrintStretchesThePictureToTheHead)
{
    struct Case {
        int width, height;
        bool alpha;
        int paper;
    };
    // Only the width is scaled, so 1200 x 1600 prints 1600 rows here and leaves 106 white on paper
    // of 1706, where the main window would fill it.
    for (const Case &c : {Case{600, 400, false, 960}, Case{300, 1000, true, 1024}, Case{1200, 1600, false, 1706},
                          Case{500, 1800, false, 1920}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.alpha ? " RGBA" : " RGB"));
        GdkPixbuf *picture = test_picture(c.width, c.height, c.alpha);
        const std::vector<uint8_t> want = expected_job(picture, c.height, c.paper);
        print_pixbuf = picture;
        std::string out;
        {
            StdoutCapture capture;
            EXPECT_TRUE(capture_print_clicked(nullptr, nullptr, nullptr));
            // The line may still sit in the stdio buffer, and text() is read straight after.
            fflush(stdout);
            out = capture.text();
        }
        EXPECT_NE(out.find("Capture print height size: " + std::to_string(c.height)), std::string::npos) << out;
        EXPECT_EQ(print_pixbuf, nullptr);
        // Cleared, not freed: the picture is still the preview's.
        EXPECT_EQ(G_OBJECT(picture)->ref_count, 1u);

        Job job;
        ASSERT_TRUE(read_job(idJob, job));
        EXPECT_EQ(job.width, 1280);
        EXPECT_EQ(job.height, c.paper);
        EXPECT_EQ(first_difference(job.rows, want), "");
        g_object_unref(picture);
    }
}

TEST_F(PrintTest, PreviewWithoutAPicturePrintsNothing)
{
    // SetUp left print_pixbuf null. The handler still returns TRUE, though it prints nothing.
    EXPECT_TRUE(capture_print_clicked(nullptr, nullptr, nullptr));
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_TRUE(spooled().empty());
}

TEST_F(PrintTest, ThePreviewsPrintButtonPrintsOnceInstalled)
{
    install_capture_print_handler();
    GdkPixbuf *picture = test_picture(400, 500, false);
    const std::vector<uint8_t> want = expected_job(picture, 500, 960);
    // Kept so that the test can tell one print from two, which a handler connected twice would
    // cause.
    const int job_before = idJob;

    // Touches the preview's Print button once the preview shows; cancels
    // the preview if no Print button comes, so the test fails, not hangs.
    struct Toucher {
        bool touched = false;
        int tries = 0;
    } toucher;
    // preview_image blocks in its own loop, so the button has to be pressed from a timer that runs
    // inside it. The toucher lives on this stack frame, which outlasts the call.
    const guint source = gdk_threads_add_timeout(
        50,
        [](gpointer data) -> gboolean {
            auto *t = static_cast<Toucher *>(data);
            GList *windows = gtk_window_list_toplevels();
            GtkWidget *preview = nullptr, *print = nullptr;
            for (GList *w = windows; w != nullptr && print == nullptr; w = w->next) {
                if (!GTK_IS_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data)))
                    continue;
                preview = GTK_WIDGET(w->data);
                GList *buttons = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(preview)->action_area));
                for (GList *b = buttons; b != nullptr; b = b->next)
                    if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(b->data)), GTK_STOCK_PRINT) == 0)
                        print = GTK_WIDGET(b->data);
                g_list_free(buttons);
            }
            g_list_free(windows);
            if (print != nullptr) {
                t->touched = true;
                // Runs the button's handlers before it returns. The FALSE that follows ends the
                // timer, which is why the test removes the source only when nothing was touched.
                gtk_button_clicked(GTK_BUTTON(print));
                return FALSE;
            }
            // Gives up after 100 tries, about five seconds. The timer stays alive after that and
            // cancels again if the dialog is still there.
            if (++t->tries > 100 && preview != nullptr)
                gtk_dialog_response(GTK_DIALOG(preview), GTK_RESPONSE_CANCEL);
            return TRUE;
        },
        &toucher);
    // Expects no dialog at all, so an error dialog from the print would be closed and named in the
    // check below and would not block the test.
    StrayDialogCloser no_dialog;
    EXPECT_FALSE(preview_image(picture)) << "Print ends the preview without saving";
    if (!toucher.touched)
        g_source_remove(source);
    ASSERT_TRUE(toucher.touched) << "the preview showed no Print button";
    EXPECT_EQ(no_dialog.closed(), "");

    EXPECT_EQ(idJob, job_before + 1);
    Job job;
    ASSERT_TRUE(read_job(idJob, job));
    EXPECT_EQ(job.height, 960);
    EXPECT_EQ(first_difference(job.rows, want), "");
    EXPECT_EQ(print_pixbuf, nullptr);
    EXPECT_EQ(G_OBJECT(picture)->ref_count, 1u);
    g_object_unref(picture);
}

TEST_F(PrintTest, PictureTallerThanTheLongestPaperIsCutToIt)
{
    // Stretching to the head multiplies the width by 32 and leaves the height at 6000, so the last
    // 240 rows do not fit on the paper.
    GdkPixbuf *picture = test_picture(40, 6000, false);
    // The rows the whole picture stretched to the head would have, cut.
    const std::vector<uint8_t> want = expected_job(picture, 6000, 5760);
    print_pixbuf = picture;
    {
        StdoutCapture quiet;
        capture_print_clicked(nullptr, nullptr, nullptr);
    }
    Job job;
    ASSERT_TRUE(read_job(idJob, job));
    EXPECT_EQ(job.width, 1280);
    EXPECT_EQ(job.height, 5760);
    EXPECT_EQ(first_difference(job.rows, want), "");
    g_object_unref(picture);
}

// ---- Errors ----

TEST_F(PrintTest, EveryCodeAtEveryStepShowsItsDialog)
{
    struct Code {
        unsigned long code;
        const char *text;
    };
    // The last two are codes without a text of their own. 4294967295 is the largest 32-bit value
    // and would show as -1 if the code passed through a signed int on its way to the dialog.
    const Code codes[] = {
        {1, "There are some errors."},
        {100, "Printer could not be found."},
        {101, "Printer does not react."},
        {102, "Printer is now printing.\nCannot send image data."},
        {104, "Can't open the USB port."},
        {201, "Illegal argument of LIB function."},
        {202, "Failed to allocate memory to LIB."},
        {1002, "Paper-out"},
        {1011, "The high temperature malfunction occurs."},
        {1013, "The printer door is open."},
        {1018, "Invalid function."},
        {1103, "Printer mechanical error."},
        {1109, "Printer error."},
        {1111, "Head up error."},
        {5, "Unknown error."},
        {4294967295ul, "Unknown error."},
    };
    std::vector<uint8_t> raster(16 * 4 + 1, 128);
    // Four steps with sixteen codes each. P95D_FAIL takes the step's name and the code joined by a
    // colon, as in CheckPrinter:101.
    for (size_t step = 0; step < kAllSteps.size(); ++step) {
        for (const Code &c : codes) {
            SCOPED_TRACE(kAllSteps[step] + ":" + std::to_string(c.code));
            setenv("P95D_FAIL", (kAllSteps[step] + ":" + std::to_string(c.code)).c_str(), 1);
            // The calls would otherwise add up over the rounds, and the comparison with the steps
            // reached would fail from the second one on.
            seen = Seen{};
            const int job_before = idJob;
            EXPECT_TRUE(with_dialog(error_markup(kAllSteps[step], c.code, c.text),
                                    [&] { p95dw_print_image(raster.data(), 16, 4); }));
            // Stopped at the failing step.
            EXPECT_EQ(seen.calls, std::vector<std::string>(kAllSteps.begin(), kAllSteps.begin() + step + 1));
            // Index 3 is SendImagePrint. The number is used up once the send is reached, even if
            // it fails; an earlier failure leaves it unchanged.
            EXPECT_EQ(idJob, job_before + (step == 3 ? 1 : 0));
        }
    }
    EXPECT_TRUE(spooled().empty());
}

TEST_F(PrintTest, TheDialogEscapesItsValues)
{
    EXPECT_TRUE(with_dialog("<span font_desc=\"Sans 12\">Get&lt;Info&gt; &amp; more : (7) Unknown error.</span>",
                            [] { p95dw_dialog("Get<Info> & more", 7, GTK_MESSAGE_ERROR); }));
}

TEST_F(PrintTest, JobNumberRisesOnEverySendAlsoAFailedOne)
{
    std::vector<uint8_t> raster(8 * 2 + 1, 0);
    const int first = idJob;

    p95dw_print_image(raster.data(), 8, 2);
    setenv("P95D_FAIL", "SendImagePrint:1002", 1);
    EXPECT_TRUE(with_dialog(error_markup("SendImagePrint", 1002, "Paper-out"),
                            [&] { p95dw_print_image(raster.data(), 8, 2); }));
    // Not sent at all: no number used.
    setenv("P95D_FAIL", "CheckPrinter:101", 1);
    EXPECT_TRUE(with_dialog(error_markup("CheckPrinter", 101, "Printer does not react."),
                            [&] { p95dw_print_image(raster.data(), 8, 2); }));
    unsetenv("P95D_FAIL");
    p95dw_print_image(raster.data(), 8, 2);

    // Four prints but three numbers: the good one, the failed send and the last good one. The
    // print stopped at CheckPrinter leaves no gap.
    EXPECT_EQ(seen.jobs, (std::vector<int32_t>{first + 1, first + 2, first + 3}));
    EXPECT_EQ(idJob, first + 3);
    // The failed send used first + 2 but spooled nothing, so that file is absent.
    EXPECT_EQ(spooled(), (std::vector<std::string>{job_file(first + 1), job_file(first + 3)}));
}

} // namespace

TEST_F(PrintTest, APageThePrinterTookIsSaidSoOnTheScreenARefusedOneIsNot)
{
    fill_camera_frame();
    // Puts a known text on the screen first, so that a refused page can be told by the text still
    // being there.
    show_transient_note("Before.");
    setenv("P95D_FAIL", "SendImagePrint:1002", 1);
    EXPECT_TRUE(with_dialog(error_markup("SendImagePrint", 1002, "Paper-out"), [] { print_on_main_window(); }));
    unsetenv("P95D_FAIL");
    EXPECT_EQ(shown_transient_note(), "Before.") << "a refused page was said to be printed";

    print_on_main_window();
    EXPECT_EQ(shown_transient_note(), "Sent to the printer.");
}

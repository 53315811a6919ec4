// The real program's system window: a touch of System opens it on the
// image store's files, its Close button gives the main window back. The
// window's rows and buttons are read by the dialog probe (dialog_probe.cpp)
// loaded into the program.
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/test_files.h"
#include "tests/e2e/x_session.h"
#include "tests/support/claimed_size.h"
#include "tests/support/slow_picture.h"
#include "tests/support/temp_root.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;

// A PNG of one colour, as a test picture the preview shows.
std::string solid_png(int width, int height, guint32 rgba)
{
    GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(picture, rgba);
    gchar *buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(picture);
    std::string png = saved ? std::string(buffer, size) : "";
    g_free(buffer);
    return png;
}

// Where the shot shows this colour: its bounding box (0 x 0 when nowhere).
Area bounds_of(const Screenshot &shot, Rgb colour)
{
    int x0 = shot.width, y0 = shot.height, x1 = -1, y1 = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) == colour) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    return x1 < 0 ? Area{0, 0, 0, 0} : Area{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Pixels of the area darker than the window's grey: drawn text.
int dark_pixels(const Screenshot &shot, const Area &a)
{
    int n = 0;
    for (int y = a.y; y < a.y + a.height; ++y)
        for (int x = a.x; x < a.x + a.width; ++x) {
            const Rgb p = shot.at(x, y);
            n += p.r < 110 && p.g < 110 && p.b < 110 ? 1 : 0;
        }
    return n;
}

const Rgb kGelColour = {0x33, 0x66, 0x99};
constexpr int kWindowTimeoutMs = 10000;

// The program on a fresh root with the dialog probe, for the journeys
// through the system window. A test fills the root, then start()s.
class SystemWindowE2E : public ::testing::Test {
protected:
    void start()
    {
        // An empty settings file: every line takes its default.
        if (!root_.exists("/etc/tavo.conf"))
            root_.write("/etc/tavo.conf", "");
        tavo_ = std::make_unique<TavoProcess>(
            root_.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, probe_log(), {"P95D_ABSENT=1"}));
        main_ = x_.wait_for_main_window(kStartTimeoutMs);
        ASSERT_NE(main_, 0u);
    }

    std::string probe_log() const { return root_.path("/dialogs.log"); }

    // Touches System and waits for the window; the record is its first
    // showing since the touch.
    ProbedDialog open_system_window()
    {
        const size_t before = dialogs_logged(probe_log());
        x_.click(kSystemX, kSystemY);
        // The system window's probe record: the dialog with a Close button
        // and the administration row.
        ProbedDialog window;
        EXPECT_TRUE(wait_for_probed_dialog(
            probe_log(), before,
            [](const ProbedDialog &d) {
                return d.button("gtk-close") != nullptr && d.button("Touch Screen\\nCalibration") != nullptr;
            },
            window, kWindowTimeoutMs))
            << "no system window after a touch of System\n"
            << root_.read("/dialogs.log");
        return window;
    }

    // Top-level windows mapped besides the main window.
    size_t other_windows() const
    {
        size_t n = 0;
        for (Window w : x_.viewable_toplevels())
            n += w != main_ ? 1 : 0;
        return n;
    }

    void click_button(const ProbedDialog &dialog, const std::string &label)
    {
        const ProbedDialog::Button *b = dialog.button(label);
        ASSERT_NE(b, nullptr) << label;
        x_.click(b->area.middle_x(), b->area.middle_y());
    }

    // Closes the main window as a window manager does; the program ends well.
    void finish()
    {
        x_.send_delete(main_);
        EXPECT_EQ(tavo_->wait_exit(5000), 0);
    }

    // A touch on the row's name (beside its check box): the row is
    // highlighted and previewed, not ticked.
    void touch_name(const ProbedDialog::Row &row) const
    {
        x_.click(row.area.x + row.area.width + 40, row.area.middle_y());
    }

    TempRoot root_;
    XSession x_;
    std::unique_ptr<TavoProcess> tavo_;
    Window main_ = 0;
};

} // namespace

TEST_F(SystemWindowE2E, SystemShowsTheStoredImagesAndCloseGivesTheMainWindowBack)
{
    root_.write("/var/tavo_images/GEL-1.tiff", std::string(5000, 'g'));
    root_.write("/var/tavo_images/Run2/GEL-2.png", "p");
    ASSERT_NO_FATAL_FAILURE(start());
    const Screenshot before_left = x_.settled_screenshot(kLeftPanel);
    const Screenshot before_right = x_.settled_screenshot(kRightPanel);

    const ProbedDialog window = open_system_window();
    ASSERT_FALSE(window.rows.empty()) << root_.read("/dialogs.log");
    // Folders first; the web heading the program writes at start is hidden.
    EXPECT_EQ(window.rows[0].texts.at(0), "Run2");
    const ProbedDialog::Row *gel1 = window.row_with("GEL-1.tiff");
    ASSERT_NE(gel1, nullptr) << root_.read("/dialogs.log");
    struct stat st;
    ASSERT_EQ(lstat(root_.path("/var/tavo_images/GEL-1.tiff").c_str(), &st), 0);
    EXPECT_EQ(gel1->texts.at(1), std::to_string(st.st_blocks / 2) + "KB");
    EXPECT_EQ(gel1->texts.at(3), root_.path("/var/tavo_images/GEL-1.tiff"));
    const ProbedDialog::Row *gel2 = window.row_with("GEL-2.png");
    ASSERT_NE(gel2, nullptr);
    EXPECT_EQ(gel2->path, "0:0");
    EXPECT_EQ(window.row_with("HEADER.txt"), nullptr);
    EXPECT_EQ(other_windows(), 1u);

    // What the probe read is on the screen: the rows are drawn, the list
    // below them is empty.
    ASSERT_GT(gel1->area.height, 0) << "the row is not shown";
    const int top = window.rows[0].area.y, bottom = gel1->area.y + gel1->area.height;
    const Area drawn = {gel1->area.x, top, 400, bottom - top};
    const Area below = {drawn.x, bottom + 2 * gel1->area.height, drawn.width, drawn.height};
    const Screenshot shown = x_.settled_screenshot(drawn);
    shown.save_ppm(shot_path("system-window"));
    const Rgb background = shown.at(below.x + below.width - 1, below.y);
    const int list_pixels = drawn.width * drawn.height;
    EXPECT_GT(list_pixels - shown.count(background, drawn.x, drawn.y, drawn.width, drawn.height), 50)
        << "the rows look empty";
    EXPECT_EQ(shown.count(background, below.x, below.y, below.width, below.height), list_pixels)
        << "the list below the rows is not empty";

    click_button(window, "gtk-close");
    EXPECT_TRUE(eventually([&] { return other_windows() == 0; }, kWindowTimeoutMs)) << "the system window stayed";
    // The System button is drawn up again, the panels as they were.
    EXPECT_FALSE(x_.settled_screenshot(kRightPanel).differs_in(before_right, kRightPanel));
    EXPECT_FALSE(x_.settled_screenshot(kLeftPanel).differs_in(before_left, kLeftPanel));
    finish();
}

// A picture whose header claims 60000 x 60000 shows the words "No preview"
// in the preview box where a normal picture shows itself, at once.
TEST_F(SystemWindowE2E, PictureBeyondThePreviewLimitShowsNoPreview)
{
    root_.write("/var/tavo_images/gel.png", solid_png(120, 160, 0x336699ff));
    root_.write("/var/tavo_images/huge.png", png_claiming(60000, 60000));
    ASSERT_NO_FATAL_FAILURE(start());
    const ProbedDialog window = open_system_window();
    const ProbedDialog::Row *gel = window.row_with("gel.png");
    const ProbedDialog::Row *huge = window.row_with("huge.png");
    ASSERT_TRUE(gel != nullptr && huge != nullptr) << root_.read("/dialogs.log");

    touch_name(*gel);
    Area box = {0, 0, 0, 0};
    ASSERT_TRUE(eventually(
        [&] {
            box = bounds_of(x_.screenshot(), kGelColour);
            return box.width == 192 && box.height == 256;
        },
        kWindowTimeoutMs))
        << "the picture's preview never showed: " << box.width << " x " << box.height;
    EXPECT_EQ(dark_pixels(x_.settled_screenshot(box), box), 0);

    touch_name(*huge);
    Screenshot shot;
    ASSERT_TRUE(eventually(
        [&] {
            shot = x_.settled_screenshot(box);
            return shot.count(kGelColour, box.x, box.y, box.width, box.height) == 0;
        },
        kWindowTimeoutMs))
        << "the last preview stayed";
    shot.save_ppm(shot_path("no-preview"));
    // Words, not a picture: a few hundred dark pixels in the box.
    const int dark = dark_pixels(shot, box);
    EXPECT_GT(dark, 100);
    EXPECT_LT(dark, 3000);

    click_button(window, "gtk-close");
    EXPECT_TRUE(eventually([&] { return other_windows() == 0; }, kWindowTimeoutMs));
    finish();
}

// A FIFO put in place of a listed file: touching its row waits on nothing,
// the window still closes at a touch.
TEST_F(SystemWindowE2E, FifoInPlaceOfAListedFileHangsNothing)
{
    root_.write("/var/tavo_images/gel.png", solid_png(120, 160, 0x336699ff));
    ASSERT_NO_FATAL_FAILURE(start());
    const ProbedDialog window = open_system_window();
    const ProbedDialog::Row *gel = window.row_with("gel.png");
    ASSERT_NE(gel, nullptr) << root_.read("/dialogs.log");
    ASSERT_EQ(unlink(root_.path("/var/tavo_images/gel.png").c_str()), 0);
    ASSERT_EQ(mkfifo(root_.path("/var/tavo_images/gel.png").c_str(), 0644), 0);

    touch_name(*gel);
    pause_ms(300);
    EXPECT_EQ(bounds_of(x_.screenshot(), kGelColour).width, 0) << "a preview from a FIFO";
    click_button(window, "gtk-close");
    EXPECT_TRUE(eventually([&] { return other_windows() == 0; }, kWindowTimeoutMs)) << "the window hangs";
    finish();
}

TEST_F(SystemWindowE2E, AboutOnAMachineWithoutATemperatureSensorShowsNoFigure)
{
    // The fresh root has no thermal zone.
    ASSERT_NO_FATAL_FAILURE(start());
    const ProbedDialog system = open_system_window();
    const size_t before = dialogs_logged(probe_log());
    click_button(system, "About");
    ProbedDialog about;
    ASSERT_TRUE(wait_for_probed_dialog(
        probe_log(), before, [](const ProbedDialog &d) { return d.says("XELTA") && d.button("gtk-cancel") != nullptr; },
        about, kWindowTimeoutMs))
        << root_.read("/dialogs.log");
    EXPECT_TRUE(about.says("CPU thermal: --")) << root_.read("/dialogs.log");
    x_.screenshot().save_ppm(shot_path("about-no-sensor"));
    click_button(about, "gtk-cancel");
    EXPECT_TRUE(eventually([&] { return other_windows() == 1; }, kWindowTimeoutMs)) << "About stayed";
    click_button(system, "gtk-close");
    EXPECT_TRUE(eventually([&] { return other_windows() == 0; }, kWindowTimeoutMs));
    finish();
}

// A finger opens a folder by touching anywhere on its row, not only on the
// small expander beside the tick box, and closes it the same way; the rows
// are a finger high.
TEST_F(SystemWindowE2E, ATouchOnAFoldersRowOpensAndClosesIt)
{
    root_.write("/var/tavo_images/GEL-1.tiff", "g");
    root_.write("/var/tavo_images/Run2/GEL-2.png", "p");
    ASSERT_NO_FATAL_FAILURE(start());
    const ProbedDialog window = open_system_window();
    const ProbedDialog::Row *folder = window.row_with("Run2");
    ASSERT_NE(folder, nullptr) << root_.read("/dialogs.log");
    const ProbedDialog::Row *file = window.row_with("GEL-1.tiff");
    ASSERT_NE(file, nullptr);
    EXPECT_GE(folder->area.height, 40) << "the rows are lower than a finger";
    // Open, the folder's file lies between the folder and the other file.
    const int closed_gap = file->area.y - folder->area.y;
    ASSERT_GT(closed_gap, 0);
    const auto is_it = [](const ProbedDialog &d) { return d.button("gtk-close") != nullptr; };
    const auto folder_open = [closed_gap](bool open) {
        return [closed_gap, open](const ProbedDialog &d) {
            const ProbedDialog::Row *f = d.row_with("Run2"), *g = d.row_with("GEL-1.tiff");
            return f != nullptr && g != nullptr && (g->area.y - f->area.y >= 2 * closed_gap) == open;
        };
    };
    // On the date column, far from the expander.
    const int x = folder->area.x + 380, y = folder->area.middle_y();
    ProbedDialog seen;
    x_.click(x, y);
    EXPECT_TRUE(wait_for_latest_probed_dialog(probe_log(), is_it, folder_open(true), seen, kWindowTimeoutMs))
        << "a touch on the folder's row did not open it\n"
        << root_.read("/dialogs.log");
    x_.click(x, y);
    EXPECT_TRUE(wait_for_latest_probed_dialog(probe_log(), is_it, folder_open(false), seen, kWindowTimeoutMs))
        << "a second touch on the folder's row did not close it";

    click_button(window, "gtk-close");
    EXPECT_TRUE(eventually([&] { return other_windows() == 0; }, kWindowTimeoutMs)) << "the system window stayed";
    finish();
}

namespace {

// A picture the preview takes seconds over (gdk-pixbuf's slowest PNG
// layout), and a small one in the same colour, newer, listed first.
class LargePreviewE2E : public SystemWindowE2E {
protected:
    void SetUp() override
    {
        root_.write("/var/tavo_images/big.png", slow_png(10000, 10000));
        root_.write("/var/tavo_images/gel.png", solid_png(120, 160, 0x336699ff));
        const struct timespec older[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, root_.path("/var/tavo_images/big.png").c_str(), older, 0), 0);
    }

    // The small picture previewed, then the big one touched: once the
    // small one's preview has gone from the screen, the big one decodes.
    void start_large_decode()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        window_ = open_system_window();
        const ProbedDialog::Row *gel = window_.row_with("gel.png");
        const ProbedDialog::Row *big = window_.row_with("big.png");
        ASSERT_TRUE(gel != nullptr && big != nullptr) << root_.read("/dialogs.log");
        touch_name(*gel);
        ASSERT_TRUE(eventually([&] { return bounds_of(x_.screenshot(), kGelColour).height == 256; }, kWindowTimeoutMs))
            << "the small picture's preview never showed";
        touch_name(*big);
        ASSERT_TRUE(eventually([&] { return bounds_of(x_.screenshot(), kGelColour).width == 0; }, kWindowTimeoutMs))
            << "the screen stood still at the touch of a large picture";
    }

    ProbedDialog window_;
};

} // namespace

// The close while a large picture's preview decodes ends the program at
// once (it used to wait seconds for the decode).
TEST_F(LargePreviewE2E, TheCloseDuringALargePreviewEndsTheProgramAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(start_large_decode());
    const auto closed = std::chrono::steady_clock::now();
    x_.send_delete(main_);
    EXPECT_EQ(tavo_->wait_exit(2000), 0) << "the close did not end the program";
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count();
    RecordProperty("close_to_exit_ms", int(ms));
    std::printf("close to exit: %lld ms\n", static_cast<long long>(ms));
}

// A touch while the large picture decodes is dropped: the window's Close,
// touched then, leaves the window open; the preview comes when the decode
// ends, and Close works again after it.
TEST_F(LargePreviewE2E, ATouchDuringALargePreviewIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(start_large_decode());
    click_button(window_, "gtk-close");
    Area box = {0, 0, 0, 0};
    ASSERT_TRUE(eventually(
        [&] {
            box = bounds_of(x_.screenshot(), kGelColour);
            return box.width == 192 && box.height == 192;
        },
        30000))
        << "the large picture's preview never showed: " << box.width << " x " << box.height;
    pause_ms(300);
    EXPECT_EQ(other_windows(), 1u) << "the touch during the decode closed the window";
    click_button(window_, "gtk-close");
    EXPECT_TRUE(eventually([&] { return other_windows() == 0; }, kWindowTimeoutMs)) << "the window stayed";
    finish();
}

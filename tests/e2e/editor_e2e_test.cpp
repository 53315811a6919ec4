// The real program's image editor, driven by touches: Load, a stored PNG
// picked in the chooser, a quarter turn, Save, and the main window's Print
// while the editing window is open; a crop dragged over the picture, its
// frame read from the screen; a text drawn and the history's arrows. The
// chooser's rows and buttons are read from the dialog probe; the saved file
// is read back with PIL and the print from the stand-in printer's spool.
#include "tests/support/pil_reader.h"

#include "platform/system_commands.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/picture_maker.h"
#include "tests/support/slow_picture.h"
#include "tests/support/spooled_job.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
// The editing window's place and its toolbar buttons (their middles).
constexpr int kEditorX = 150, kEditorY = 0;
constexpr int kToolY = kEditorY + 3 + 20;
constexpr int kSaveX = kEditorX + 52 + 20, kClockwiseX = kEditorX + 302 + 20;
// The picture: wider than high, so the turn shows in its size.
constexpr int kW = 120, kH = 80;

// The chooser's picture buttons (no label), left to right: open, close.
std::vector<ProbedDialog::Button> picture_buttons(const ProbedDialog &d)
{
    std::vector<ProbedDialog::Button> found;
    for (const ProbedDialog::Button &b : d.buttons)
        if (b.label.empty())
            found.push_back(b);
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.area.x < b.area.x; });
    return found;
}

// Load, the row showing name, Open.
void open_in_chooser(XSession &x, const TempRoot &root, const std::string &name)
{
    x.click(kLoadX, kLoadY);
    ProbedDialog chooser;
    ASSERT_TRUE(wait_for_listing(root.path("/dialogs.log"), "External USB Disk", name, chooser, kStartTimeoutMs))
        << root.read("/dialogs.log");
    const ProbedDialog::Row *row = chooser.row_with(name);
    x.click(row->area.middle_x(), row->area.middle_y());
    const std::vector<ProbedDialog::Button> buttons = picture_buttons(chooser);
    ASSERT_EQ(buttons.size(), 2u) << root.read("/dialogs.log");
    struct timespec pause = {0, 300 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    x.click(buttons[0].area.middle_x(), buttons[0].area.middle_y());
}

} // namespace

TEST(EditorE2E, FileOfAnotherTypeIsRefusedAndOneOfSeveralPagesOpens)
{
    TempRoot root;
    root.write("/etc/tavo.conf", "");
    // A text under an image's name, and a TIFF of three pages (made by PIL).
    root.write("/var/tavo_images/notes.png", "gel run of Monday\n");
    static const char kThreePages[] = R"PY(
import sys
from PIL import Image
pages = [Image.new("L", (120, 80), v) for v in (40, 120, 200)]
pages[0].save(sys.argv[1], save_all=True, append_images=pages[1:])
)PY";
    ASSERT_EQ(run_program({"/usr/bin/python3", "-c", kThreePages, root.path("/var/tavo_images/pages.tiff")}), 0);

    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"), {}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);

    open_in_chooser(x, root, "notes.png");
    ProbedDialog message;
    ASSERT_TRUE(wait_for_probed_dialog(
        root.path("/dialogs.log"), 0,
        [](const ProbedDialog &d) {
            return d.says("<span foreground=\"white\">Load failed\\nReason:Not a TIFF, PNG, JPEG, BMP or GIF "
                          "image\\nDesc.:/var/tavo_images/notes.png</span>");
        },
        message, 10000))
        << root.read("/dialogs.log");
    const Window shown = x.wait_for_dialog(main, 10000);
    ASSERT_NE(shown, 0u);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(x.window_geometry(shown, wx, wy, ww, wh));
    EXPECT_TRUE(wx >= 0 && wy >= 0 && wx + ww <= 800 && wy + wh <= 600) << "off the screen";
    const ProbedDialog::Button *ok = message.button("gtk-ok");
    ASSERT_NE(ok, nullptr);
    x.click(ok->area.middle_x(), ok->area.middle_y());
    EXPECT_TRUE(x.wait_gone(shown, 10000)) << "the message stayed";
    EXPECT_EQ(x.wait_for_toplevel(500, 600, 1000), 0u) << "an editing window for a refused file";

    // The first page, shown: grey 40 in the middle of the view box.
    open_in_chooser(x, root, "pages.tiff");
    const Window editor = x.wait_for_toplevel(500, 600, 10000);
    ASSERT_NE(editor, 0u) << "no editing window (the program ended?)";
    ASSERT_TRUE(x.wait_until_drawn(Area{kEditorX, 0, 500, 600}, 5000));
    const Screenshot shot = x.settled_screenshot(Area{kEditorX, 0, 500, 600});
    // Shown 439 x 292 at (30, 174) in the window.
    const Rgb middle = shot.at(kEditorX + 250, 320);
    EXPECT_EQ(middle, (Rgb{40, 40, 40})) << "not the first page: " << int(middle.r);

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

TEST(EditorE2E, ChosenImageTurnedSavedBesideItAndPrinted)
{
    TempRoot root;
    root.write("/etc/tavo.conf", "");
    const std::string original = root.path("/var/tavo_images/a.png");
    ASSERT_TRUE(make_grey_picture(original, kW, kH, 8));
    const std::string before = root.read("/var/tavo_images/a.png");

    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"), {}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);

    x.click(kLoadX, kLoadY);
    ProbedDialog chooser;
    ASSERT_TRUE(wait_for_listing(root.path("/dialogs.log"), "External USB Disk", "a.png", chooser, kStartTimeoutMs)) << root.read("/dialogs.log");
    const ProbedDialog::Row *row = chooser.row_with("a.png");
    x.click(row->area.middle_x(), row->area.middle_y());
    const std::vector<ProbedDialog::Button> buttons = picture_buttons(chooser);
    ASSERT_EQ(buttons.size(), 2u) << root.read("/dialogs.log");
    // The preview of the selected row shows first; then Open.
    Area chooser_area{};
    x.other_toplevel(main, false, &chooser_area);
    x.settled_screenshot(chooser_area);
    x.click(buttons[0].area.middle_x(), buttons[0].area.middle_y());

    const Window editor = x.wait_for_toplevel(500, 600, 10000);
    ASSERT_NE(editor, 0u) << "no editing window";
    int ex = 0, ey = 0, ew = 0, eh = 0;
    ASSERT_TRUE(x.window_geometry(editor, ex, ey, ew, eh));
    EXPECT_EQ(ex, kEditorX);
    EXPECT_EQ(ey, kEditorY);
    ASSERT_TRUE(x.wait_until_drawn(Area{kEditorX, 0, 500, 600}, 5000));

    x.click(kClockwiseX, kToolY);
    x.settled_screenshot(Area{kEditorX, 0, 500, 600});
    x.click(kSaveX, kToolY);
    ASSERT_TRUE(eventually([&] { return root.exists("/var/tavo_images/a-1.png"); }, 10000))
        << "nothing saved beside the original";
    const auto read = read_with_pil(root.path("/var/tavo_images/a-1.png"));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.format, "PNG");
    ASSERT_EQ(read.width, kH);
    ASSERT_EQ(read.height, kW);
    int wrong = 0;
    for (int y = 0; y < kW; ++y)
        for (int x2 = 0; x2 < kH; ++x2)
            wrong += read.samples[size_t(y) * kH + x2] != picture_sample(y, kH - 1 - x2, 8) ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "not turned a quarter clockwise";
    EXPECT_EQ(root.read("/var/tavo_images/a.png"), before) << "the original was touched";

    // Print: the edited image, 80 x 120, in proportion at the head width:
    // 1920 rows, exactly a paper length.
    x.click(kPrintX, kPrintY);
    const std::string job_path = root.path("/tmp") + "/p95d-" + std::to_string(tavo.pid()) + "-1.pgm";
    SpooledJob job;
    ASSERT_TRUE(eventually([&] { return read_pgm(job_path, job); }, 20000)) << "no job spooled";
    EXPECT_EQ(job.width, 1280);
    ASSERT_EQ(job.height, 1920);
    // Each image pixel is 16 x 16 dots; their middles carry its grey (the
    // printer's grey of a grey pixel is one below it), give or take the
    // smoothing next to the pattern's jumps.
    int near = 0, total = 0;
    for (int y = 0; y < kW; ++y)
        for (int x2 = 0; x2 < kH; ++x2, ++total) {
            const int want = int(picture_sample(y, kH - 1 - x2, 8));
            near += std::abs(int(job.at(x2 * 16 + 8, y * 16 + 8)) - want) <= 8 ? 1 : 0;
        }
    EXPECT_GT(near, total * 9 / 10) << near << " of " << total << " dots near the edited image";

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

// Opens the store's only picture in the editor, through the chooser, as
// the operator does; the editing window once it is drawn, or 0.
Window open_in_editor(XSession &x, TempRoot &root, const char *name)
{
    x.click(kLoadX, kLoadY);
    ProbedDialog chooser;
    if (!wait_for_listing(root.path("/dialogs.log"), "External USB Disk", name, chooser, kStartTimeoutMs))
        return 0;
    const ProbedDialog::Row *row = chooser.row_with(name);
    if (row == nullptr)
        return 0;
    x.click(row->area.middle_x(), row->area.middle_y());
    const std::vector<ProbedDialog::Button> buttons = picture_buttons(chooser);
    if (buttons.size() != 2)
        return 0;
    pause_ms(300);
    x.click(buttons[0].area.middle_x(), buttons[0].area.middle_y());
    const Window editor = x.wait_for_toplevel(500, 600, 10000);
    if (editor == 0 || !x.wait_until_drawn(Area{kEditorX, 0, 500, 600}, 5000))
        return 0;
    return editor;
}

TEST(EditorE2E, CropFrameIsRedBelow256ImagePixelsAndGreenFromThereWithoutACompositor)
{
    TempRoot root;
    root.write("/etc/tavo.conf", "");
    // 439 wide: shown one to one, at (30, 170) in the window.
    constexpr int kPw = 439, kPh = 300;
    ASSERT_TRUE(make_grey_picture(root.path("/var/tavo_images/c.png"), kPw, kPh, 8));

    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"), {}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);
    ASSERT_NE(open_in_editor(x, root, "c.png"), 0u) << root.read("/dialogs.log");
    constexpr int kShownX = kEditorX + 30, kShownY = kEditorY + 170;
    constexpr int kCropX = kEditorX + 402 + 20;
    x.click(kCropX, kToolY);
    pause_ms(300);

    // A drag from 10 pixels into the picture; the frame is the overlay's
    // one-pixel border around the dragged rectangle.
    constexpr int kPressX = kShownX + 10, kPressY = kShownY + 10, kTall = 270;
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(kPressX), std::to_string(kPressY), "mousedown", "1"}));
    // The toolkit's "red" and "green" (the web colours: green is half bright).
    const Rgb red = {255, 0, 0}, green = {0, 128, 0};
    struct Case {
        int wide;
        Rgb frame;
    };
    const Case cases[] = {{255, red}, {256, green}, {300, green}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.wide) + " pixels wide");
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(kPressX + c.wide / 2), std::to_string(kPressY + kTall)}));
        ASSERT_TRUE(xdotool({"mousemove", std::to_string(kPressX + c.wide), std::to_string(kPressY + kTall)}));
        const Area frame = {kPressX, kPressY, c.wide, kTall};
        // The frame's four sides, each away from the corners, and the
        // picture inside it, which the frame leaves as it was.
        bool shown = eventually(
            [&] {
                const Screenshot shot = x.screenshot();
                return shot.at(frame.x, frame.y + kTall / 2) == c.frame &&
                       shot.at(frame.x + c.wide - 1, frame.y + kTall / 2) == c.frame &&
                       shot.at(frame.x + c.wide / 2, frame.y) == c.frame &&
                       shot.at(frame.x + c.wide / 2, frame.y + kTall - 1) == c.frame;
            },
            5000);
        const Screenshot shot = x.screenshot();
        EXPECT_TRUE(shown) << "left side " << int(shot.at(frame.x, frame.y + kTall / 2).r) << ","
                           << int(shot.at(frame.x, frame.y + kTall / 2).g) << ","
                           << int(shot.at(frame.x, frame.y + kTall / 2).b);
        // Inside the frame the picture shows, grey as it is.
        const Rgb inside = shot.at(frame.x + 20, frame.y + 20);
        EXPECT_TRUE(inside.r == inside.g && inside.g == inside.b) << "the inside is covered";
        EXPECT_EQ(int(inside.r), int(picture_sample(30, 30, 8)));
        if (::testing::Test::HasFailure())
            shot.save_ppm(root.path("/crop-frame.ppm"));
    }
    ASSERT_TRUE(xdotool({"mouseup", "1"}));

    // 300 x 270 shown pixels are as many image pixels: the apply button in
    // the frame's corner cuts them out.
    pause_ms(300);
    x.click(kPressX + 2 + 12, kPressY + 2 + 12);
    pause_ms(300);
    x.click(kSaveX, kToolY);
    ASSERT_TRUE(eventually([&] { return root.exists("/var/tavo_images/c-1.png"); }, 10000)) << "nothing saved";
    const auto read = read_with_pil(root.path("/var/tavo_images/c-1.png"));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.width, 300);
    EXPECT_EQ(read.height, kTall);
    if (read.width == 300 && read.height == kTall) {
        EXPECT_EQ(read.samples[0], picture_sample(10, 10, 8));
    }

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

// The toolkit's picture of a stock icon at the history buttons' size, as
// this process renders it: the program draws it with the same toolkit and
// theme; an insensitive button's picture is dimmed. Null without a display.
GdkPixbuf *stock_picture(const char *stock, bool sensitive)
{
    static const bool ready = gtk_init_check(nullptr, nullptr);
    if (!ready)
        return nullptr;
    GtkWidget *button = gtk_button_new();
    g_object_ref_sink(button);
    gtk_widget_set_sensitive(button, sensitive);
    gtk_widget_ensure_style(button);
    GdkPixbuf *picture = gtk_widget_render_icon(button, stock, GTK_ICON_SIZE_LARGE_TOOLBAR, nullptr);
    gtk_widget_destroy(button);
    g_object_unref(button);
    return picture;
}

// Whether the screen area shows the picture's opaque pixels somewhere.
bool area_shows(const Screenshot &shot, const Area &area, GdkPixbuf *picture)
{
    if (picture == nullptr || !gdk_pixbuf_get_has_alpha(picture))
        return false;
    const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
    const int stride = gdk_pixbuf_get_rowstride(picture);
    const guint8 *pixels = gdk_pixbuf_get_pixels(picture);
    for (int oy = area.y; oy + h <= area.y + area.height; ++oy)
        for (int ox = area.x; ox + w <= area.x + area.width; ++ox) {
            bool same = true;
            int opaque = 0;
            for (int y = 0; same && y < h; ++y)
                for (int x = 0; same && x < w; ++x) {
                    const guint8 *p = pixels + y * stride + x * 4;
                    if (p[3] != 255)
                        continue;
                    ++opaque;
                    same = shot.at(ox + x, oy + y) == Rgb{p[0], p[1], p[2]};
                }
            if (same && opaque > 20)
                return true;
        }
    return false;
}

// A text drawn by touch, kept, and text mode left: the history's two
// buttons show the arrow of the way they go, the back arrow above, and
// pressing them steps the picture back and forward.
TEST(EditorE2E, HistoryButtonsShowTheirArrowsAndStepThePicture)
{
    // At the newest step the forward button is off.
    GdkPixbuf *back_arrow = stock_picture(GTK_STOCK_UNDO, true), *forward_arrow = stock_picture(GTK_STOCK_REDO, false);
    ASSERT_NE(back_arrow, nullptr);
    ASSERT_NE(forward_arrow, nullptr);
    TempRoot root;
    root.write("/etc/tavo.conf", "");
    // Shown one to one, at (30, 170) in the window.
    ASSERT_TRUE(make_grey_picture(root.path("/var/tavo_images/t.png"), 439, 300, 8));

    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"), {}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);
    ASSERT_NE(open_in_editor(x, root, "t.png"), 0u) << root.read("/dialogs.log");
    // The picture, but for its right edge, where the history's buttons come.
    const Area picture = {kEditorX + 30, kEditorY + 170, 465 - 30, 300};
    const Screenshot plain = x.settled_screenshot(picture);

    // Text mode; a touch 100, 150 into the picture; apply (the pair's left
    // button, 10 below the point); keep it (the row's fifth button, 64 to
    // the right); a touch outside the picture leaves the mode.
    constexpr int kTextX = kEditorX + 452 + 20;
    x.click(kTextX, kToolY);
    pause_ms(300);
    const int px = picture.x + 100, py = picture.y + 150;
    x.click(px, py);
    pause_ms(300);
    x.click(px + 14, py + 10 + 14);
    ASSERT_TRUE(eventually([&] { return x.screenshot().differs_in(plain, picture); }, 10000)) << "no text drawn";
    x.click(px + 64 + 14, py + 10 + 14);
    pause_ms(300);
    x.click(kEditorX + 10, 580);
    pause_ms(500);
    const Screenshot with_text = x.settled_screenshot(picture);
    ASSERT_TRUE(with_text.differs_in(plain, picture));

    const Area top = {kEditorX + 465, 270, 35, 48}, below = {kEditorX + 465, 320, 35, 48};
    const Screenshot shot = x.settled_screenshot(Area{kEditorX + 465, 270, 35, 98});
    EXPECT_TRUE(area_shows(shot, top, back_arrow)) << "the upper button does not show the back arrow";
    EXPECT_TRUE(area_shows(shot, below, forward_arrow)) << "the lower button does not show the forward arrow";
    GdkPixbuf *forward_on = stock_picture(GTK_STOCK_REDO, true);
    EXPECT_FALSE(area_shows(shot, top, forward_on));
    g_object_unref(forward_on);
    if (::testing::Test::HasFailure())
        shot.save_ppm(root.path("/history.ppm"));

    // The back arrow: the picture without the text; the forward arrow: with it.
    x.click(top.x + 17, top.y + 17);
    EXPECT_TRUE(eventually([&] { return !x.screenshot().differs_in(plain, picture); }, 5000))
        << "back did not take the text away";
    x.click(below.x + 17, below.y + 17);
    EXPECT_TRUE(eventually([&] { return !x.screenshot().differs_in(with_text, picture); }, 5000))
        << "forward did not bring the text back";

    g_object_unref(back_arrow);
    g_object_unref(forward_arrow);
    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

// The close while the library reads a large picture the operator opened
// ends the program at once, without waiting for the read.
TEST(EditorE2E, TheCloseDuringALargePicturesReadEndsTheProgramAtOnce)
{
    TempRoot root;
    root.write("/etc/tavo.conf", "");
    root.write("/var/tavo_images/big.png", slow_png(5600, 5600));
    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"), {}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);

    x.click(kLoadX, kLoadY);
    ProbedDialog chooser;
    ASSERT_TRUE(wait_for_listing(root.path("/dialogs.log"), "External USB Disk", "big.png", chooser, kStartTimeoutMs))
        << root.read("/dialogs.log");
    const ProbedDialog::Row *row = chooser.row_with("big.png");
    x.click(row->area.middle_x(), row->area.middle_y());
    // The preview decodes first (touches are dropped meanwhile): Open once
    // it shows.
    const Rgb blue = {0x33, 0x66, 0x99};
    ASSERT_TRUE(eventually([&] { return x.screenshot().count(blue, 0, 0, 800, 600) > 1000; }, 20000))
        << "the preview never showed";
    const std::vector<ProbedDialog::Button> buttons = picture_buttons(chooser);
    ASSERT_EQ(buttons.size(), 2u) << root.read("/dialogs.log");
    const size_t windows = x.viewable_toplevels().size();
    x.click(buttons[0].area.middle_x(), buttons[0].area.middle_y());
    // The chooser goes, then the read begins.
    ASSERT_TRUE(eventually([&] { return x.viewable_toplevels().size() < windows; }, 10000)) << "the chooser stayed";
    const auto closed = std::chrono::steady_clock::now();
    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(2000), 0) << "the close did not end the program";
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count();
    RecordProperty("close_to_exit_ms", int(ms));
    std::printf("close to exit: %lld ms\n", static_cast<long long>(ms));
}

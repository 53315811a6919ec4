// The real program's image editor, driven by touches: Load, a stored PNG
// picked in the chooser, a quarter turn, Save, and the main window's Print
// while the editing window is open. The chooser's rows and buttons are read
// from the dialog probe; the saved file is read back with PIL and the print
// from the stand-in printer's spool.
#include "tests/support/pil_reader.h"

#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/picture_maker.h"
#include "tests/support/spooled_job.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>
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

} // namespace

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

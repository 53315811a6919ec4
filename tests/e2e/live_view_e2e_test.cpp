// The real program on the simulated camera: the live picture in the camera
// area, its grid, and the stamps burnt into it.
#include "tests/e2e/test_files.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 20000;
// The camera area's top-left corner on the 800 x 600 screen.
constexpr int kAreaX = 175, kAreaW = 450, kAreaH = 600;
// At the default 50 % mask the band is the middle half of the area's rows.
constexpr int kBandTop = 150, kBandBottom = 450;

const Rgb kMaskGrey = {47, 47, 47};
const Rgb kGridGreen = {0, 255, 0};
// Stamped text is drawn at 250 on a background of 1.
const Rgb kStampWhite = {250, 250, 250};

int count_in_row(const Screenshot &shot, Rgb colour, int y)
{
    return shot.count(colour, kAreaX, y, kAreaW, 1);
}

int count_in_column(const Screenshot &shot, Rgb colour, int x)
{
    return shot.count(colour, kAreaX + x, 0, 1, kAreaH);
}

// Waits until the camera has put a picture: the masked rows turn grey.
bool wait_for_live_picture(const XSession &x, Screenshot &shot)
{
    return eventually(
        [&] {
            shot = x.screenshot();
            return count_in_row(shot, kMaskGrey, 10) == kAreaW && count_in_row(shot, kMaskGrey, 590) == kAreaW;
        },
        10000);
}

} // namespace

TEST(LiveViewE2E, PortraitGelMaskedGridAndStamps)
{
    TempRoot root;
    XSession x;
    TavoProcess tavo(root.dir(), {"P95D_ABSENT=1"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);

    Screenshot live;
    ASSERT_TRUE(wait_for_live_picture(x, live)) << "no live picture in the camera area";
    live.save_ppm(shot_path("live"));

    // Masked: every row above and below the band is grey 47, the band is not.
    for (int y : {0, kBandTop - 1, kBandBottom, kAreaH - 1})
        EXPECT_EQ(count_in_row(live, kMaskGrey, y), kAreaW) << "row " << y;
    EXPECT_LT(count_in_row(live, kMaskGrey, 300), kAreaW / 2) << "the band carries no scene";

    // Turned to portrait: the scene's orientation tab (full scale, at the
    // left of the portrait picture, rows 440 to 639 of 1600) shows at the
    // area's left edge, and nothing like it at the right edge.
    const Rgb white = {255, 255, 255};
    EXPECT_GT(live.count(white, kAreaX, 175, 8, 50), 8 * 50 / 2) << "the orientation tab is not at the left";
    EXPECT_LT(live.count(white, kAreaX + kAreaW - 8, 175, 8, 50), 8 * 50 / 4);

    // Stamps at the default mask: the title near the top of the band, the
    // date and parameters near its bottom.
    const int title_white = live.count(kStampWhite, kAreaX, kBandTop, kAreaW, 20);
    const int bottom_white = live.count(kStampWhite, kAreaX, kBandBottom - 32, kAreaW, 32);
    EXPECT_GT(title_white, 50) << "no title stamp";
    EXPECT_GT(bottom_white, 200) << "no date and parameter stamps";

    // Grid on: dashed green lines on rows 200 and 400 and columns 150 and 300.
    x.click(744, 95);
    Screenshot grid;
    ASSERT_TRUE(eventually(
        [&] {
            grid = x.screenshot();
            return count_in_row(grid, kGridGreen, 200) > 0;
        },
        5000))
        << "no grid after touching the grid button";
    grid.save_ppm(shot_path("grid"));
    for (int y : {200, 400})
        EXPECT_NEAR(count_in_row(grid, kGridGreen, y), kAreaW / 2, 2) << "row " << y;
    for (int col : {150, 300})
        EXPECT_NEAR(count_in_column(grid, kGridGreen, col), kAreaH / 2, 6) << "column " << col;
    // Between the lines only the two columns are green: two of every four rows each.
    EXPECT_EQ(grid.count(kGridGreen, kAreaX, 300, kAreaW, 4), 2 * 2) << "only the two columns cross rows 300 to 303";

    // Info off: the stamps go from the next frame on.
    x.click(677, 292);
    Screenshot plain;
    EXPECT_TRUE(eventually(
        [&] {
            plain = x.screenshot();
            return plain.count(kStampWhite, kAreaX, kBandBottom - 32, kAreaW, 32) < bottom_white / 10;
        },
        5000))
        << "the stamps stayed after the info button";
    plain.save_ppm(shot_path("info-off"));

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

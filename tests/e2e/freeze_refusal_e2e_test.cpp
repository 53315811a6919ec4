// While the picture is frozen, a touch on the BG-LED button (then covered by
// its frozen indicator) is refused with the red message, on the real program
// with real clicks; the frozen mark comes and goes with the freeze; and a
// series the camera cannot be paused for is refused with its message. The dialog's text and buttons are read by the dialog
// probe (dialog_probe.cpp) loaded into the program.
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
// Faces of the main window's buttons, screen coordinates.
constexpr int kFreezeX = 643, kFreezeY = 128, kFreezeW = 137, kFreezeH = 66;
constexpr int kBgLedX = 88, kBgLedY = 186;
constexpr int kCaptureX = 643 + 68, kCaptureY = 195 + 32;
// The camera area's top row shows the mask's grey once frames arrive.
constexpr int kAreaX = 175, kAreaW = 450;
const Rgb kMaskGrey = {47, 47, 47};
const Rgb kWarningRed = {0xBB, 0x00, 0x00};
// The camera area's top-left corner, where the frozen mark shows.
constexpr int kMarkX = 175, kMarkY = 0, kMarkW = 140, kMarkH = 50;

const char kRefusalText[] = "Cancel \"Freeze Image\" to apply this function.";

// The 50 % mask (line 12), the BG-LED on at start (line 1).
const char kSettings[] =
    "1,1,1\n1,0\n0,0.010,0.010\n0,0,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
    "XELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";

// The first button of the first dialog in the probe's log with a label that
// holds TEXT; FALSE while there is none.
bool probed_dialog_button(const std::string &log_path, const std::string &text, ProbedArea &button)
{
    for (const ProbedDialog &d : probed_dialogs(log_path))
        for (const std::string &label : d.labels)
            if (label.find(text) != std::string::npos)
                if (!d.buttons.empty()) {
                    button = d.buttons.front().area;
                    return true;
                }
    return false;
}

} // namespace

TEST(FreezeRefusalE2E, TouchOnTheFrozenBgLedShowsTheRedMessage)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kSettings);
    const std::string probe_log = root.path("/dialogs.log");
    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, probe_log, {}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(eventually([&] { return x.screenshot().count(kMaskGrey, kAreaX, 10, kAreaW, 1) == kAreaW; }, 10000))
        << "no live picture";

    const Screenshot live = x.screenshot();
    EXPECT_EQ(live.count(kWarningRed, kMarkX, kMarkY, kMarkW, kMarkH), 0) << "a frozen mark on the live picture";
    x.click(kFreezeX + kFreezeW / 2, kFreezeY + kFreezeH / 2);
    ASSERT_TRUE(eventually([&] { return x.screenshot().differs_in(live, kFreezeX, kFreezeY, kFreezeW, kFreezeH); },
                           5000))
        << "the Freeze button does not show frozen";
    // The camera area's corner says so.
    EXPECT_TRUE(eventually([&] { return x.screenshot().count(kWarningRed, kMarkX, kMarkY, kMarkW, kMarkH) > 500; }, 5000))
        << "no FROZEN mark in the camera area's corner";

    x.click(kBgLedX, kBgLedY);
    ProbedArea close;
    ASSERT_TRUE(eventually([&] { return probed_dialog_button(probe_log, kRefusalText, close); }, 5000))
        << "no refusal; the probe saw:\n"
        << root.read("/dialogs.log");
    // Below the frozen mark, which is of the same red.
    EXPECT_GT(x.screenshot().count(kWarningRed, 0, kMarkY + kMarkH, 800, 600 - kMarkY - kMarkH), 1000)
        << "the red message is not on the screen";

    x.click(close.middle_x(), close.middle_y());
    ASSERT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 5000)) << "the red message stayed";

    // Unfreeze (elsewhere on the face: the pointer must move for the click).
    x.click(kFreezeX + kFreezeW / 2 + 10, kFreezeY + kFreezeH / 2 + 5);
    EXPECT_TRUE(eventually([&] { return !x.screenshot().differs_in(live, kFreezeX, kFreezeY, kFreezeW, kFreezeH); },
                           5000))
        << "the Freeze button still shows frozen";
    EXPECT_TRUE(eventually([&] { return x.screenshot().count(kWarningRed, kMarkX, kMarkY, kMarkW, kMarkH) == 0; }, 5000))
        << "the FROZEN mark stayed on the live picture";

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

TEST(FreezeRefusalE2E, ASeriesWhenTheCameraWillNotPauseIsNotTakenAndSaysSo)
{
    TempRoot root;
    // The multiple capture (line 7), the BG-LED off (line 1).
    root.write("/etc/tavo.conf", "0,1,1\n1,0\n0,0.010,0.010\n0,0,0\n0,10,10\n0.05\n1,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
                                 "XELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n");
    const std::string probe_log = root.path("/dialogs.log");
    XSession x;
    // The driver refuses to stop the stream: no pause is ever taken.
    TavoProcess tavo(root.dir(),
                     with_dialog_probe(TAVO_DIALOG_PROBE_PATH, probe_log, {"TAVO_SIM_CAMERA_FAULTS=refuse=STREAMOFF"}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(eventually([&] { return x.screenshot().count(kMaskGrey, kAreaX, 10, kAreaW, 1) == kAreaW; }, 10000))
        << "no live picture";

    x.click(kCaptureX, kCaptureY);
    ProbedArea close;
    ASSERT_TRUE(eventually([&] { return probed_dialog_button(probe_log, "The camera could not be paused.", close); },
                           15000))
        << "no message; the probe saw:\n"
        << root.read("/dialogs.log");
    EXPECT_EQ(root.read("/dialogs.log").find("Capture preview"), std::string::npos) << "the series window came up";
    x.click(close.middle_x(), close.middle_y());
    ASSERT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 5000)) << "the message stayed";
    // The view goes on.
    EXPECT_TRUE(x.wait_until_moving(Area{kAreaX, 150, kAreaW, 300}, 10000)) << "the live picture stopped";

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

// The real program in a fresh root, driven with real pointer events.
#include "platform/system_commands.h"
#include "tests/e2e/keypad_geometry.h"
#include "tests/e2e/test_files.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"
#include "tests/support/upgrade_archives.h"

#include <gtest/gtest.h>

namespace {

constexpr int kStartTimeoutMs = 20000;

// Remembering on for exposure and gain, so every change shows in the file.
const char kRememberingSettings[] =
    "1,0,1\n1,0\n1,0.010,0.010\n1,40,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
    "XELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";

const Rgb kKeypadYellow = {0xFF, 0xD0, 0x00};

// The exposure and gain entries on the left panel, and the two together.
const Area kExposureEntry = {60, 368, 55, 50}, kGainEntry = {60, 447, 55, 50};
const Area kEntries = {60, 368, 55, 447 + 50 - 368};
// The left panel's rows of arrows and entries.
const Area kLeftPanelArrows = {0, 360, 175, 240};

} // namespace

TEST(MainWindowE2E, ArrowsKeypadSettingsAndCleanExit)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kRememberingSettings);
    XSession x;
    TavoProcess tavo(root.dir());

    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";
    // Start-up writes the web listing's heading.
    EXPECT_EQ(root.read("/var/tavo_images/HEADER.txt"), "XELTA Imaging System");
    // The reference picture once the first expose has drawn the entries.
    ASSERT_TRUE(x.wait_until_drawn(kExposureEntry, 5000)) << "the exposure entry was never drawn";
    const Screenshot before = x.settled_screenshot(kEntries);
    before.save_ppm(shot_path("start"));

    // Exposure up arrow: 0.010 becomes 0.020, and remembering writes it.
    x.click(132, 393);
    EXPECT_TRUE(eventually([&] { return line_of(root.read("/etc/tavo.conf"), 3) == "1,0.020,0.010"; }, 5000))
        << root.read("/etc/tavo.conf");
    const Screenshot stepped = x.settled_screenshot(kEntries);
    EXPECT_TRUE(stepped.differs_in(before, kExposureEntry)) << "the exposure entry did not change";
    EXPECT_FALSE(stepped.differs_in(before, kGainEntry)) << "the gain entry changed by itself";

    // Gain entry: the keypad opens under the finger, fully on the screen.
    x.click(87, 472);
    const Window keypad = x.wait_for_new_toplevel({main}, 5000);
    ASSERT_NE(keypad, 0u) << "no keypad";
    KeypadGeometry kp{};
    ASSERT_TRUE(x.window_geometry(keypad, kp.x, kp.y, kp.width, kp.height));
    EXPECT_GE(kp.x, 0);
    EXPECT_GE(kp.y, 0);
    EXPECT_LE(kp.x + kp.width, 800);
    EXPECT_LE(kp.y + kp.height, 600);
    // The keypad covers the live picture beneath it.
    const Screenshot with_keypad = x.settled_screenshot({kp.x, kp.y, kp.width, kp.height});
    with_keypad.save_ppm(shot_path("keypad"));
    EXPECT_GT(with_keypad.count(kKeypadYellow, kp.x, kp.y, kp.width, kp.height), kp.width * 4)
        << "the keypad's yellow background is not on the screen";

    // 1 (row 2, column 0), 2 (row 2, column 1), 8 (row 0, column 1), OK (column 3).
    for (auto key : {std::pair{2, 0}, std::pair{2, 1}, std::pair{0, 1}})
        x.click(kp.key_x(key.second), kp.key_y(key.first));
    x.click(kp.key_x(3), kp.key_y(2));

    EXPECT_TRUE(eventually([&] { return line_of(root.read("/etc/tavo.conf"), 4) == "1,128,0"; }, 5000))
        << root.read("/etc/tavo.conf");
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 5000)) << "the keypad stayed open";
    // The gain entry lay under the keypad: once it is drawn again, so is
    // the rest the keypad uncovered.
    const Screenshot typed = x.settled_screenshot(kGainEntry);
    typed.save_ppm(shot_path("typed"));
    EXPECT_TRUE(typed.differs_in(stepped, kGainEntry)) << "the gain entry did not change";
    EXPECT_EQ(typed.count(kKeypadYellow, 0, 0, 800, 600), 0);

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

// The arrows are drawn 28 pixels wide; a finger beside one, on the side
// away from its entry, still steps the value, and the touch areas show
// nothing of their own: the panel around the arrows looks the same.
TEST(MainWindowE2E, TouchesBesideTheDrawnArrowsStepTheValue)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kRememberingSettings);
    XSession x;
    TavoProcess tavo(root.dir());
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(x.wait_until_drawn(kExposureEntry, 5000)) << "the exposure entry was never drawn";
    // Left of the down arrow (drawn from x 29) and right of the up arrow
    // (drawn to x 146), on the exposure row.
    const Area margins[] = {{17, 367, 12, 52}, {146, 367, 12, 52}};
    const Screenshot before = x.settled_screenshot(kLeftPanelArrows);

    x.click(152, 393);
    EXPECT_TRUE(eventually([&] { return line_of(root.read("/etc/tavo.conf"), 3) == "1,0.020,0.010"; }, 5000))
        << "a touch right of the up arrow: " << root.read("/etc/tavo.conf");
    x.click(22, 393);
    EXPECT_TRUE(eventually([&] { return line_of(root.read("/etc/tavo.conf"), 3) == "1,0.010,0.010"; }, 5000))
        << "a touch left of the down arrow: " << root.read("/etc/tavo.conf");
    const Screenshot after = x.settled_screenshot(kLeftPanelArrows);
    for (const Area &m : margins)
        EXPECT_FALSE(after.differs_in(before, m)) << "the touch area beside an arrow is drawn";

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

TEST(MainWindowE2E, PendingUpdateIsAppliedAndRebootRequestedBeforeTheWindow)
{
    TempRoot root;
    root.write("/stage/opt/tavo/updated.txt", "new software");
    root.write("/stage/etc/outside.txt", "outside /opt/tavo");
    ASSERT_EQ(run_program({"tar", "-czf", root.path("/opt/tavo/updates.tar.gz"), "-C", root.path("/stage"), "opt",
                           "etc/outside.txt"}),
              0);
    // As a verified upgrade leaves it: only a recorded update is applied.
    ASSERT_TRUE(record_pending_update(root.dir()));

    XSession x;
    TavoProcess tavo(root.dir());
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);

    const std::string log = root.read(kCommandLogPath);
    EXPECT_NE(log.find("sync;sync;sync;reboot\n"), std::string::npos) << log;
    EXPECT_EQ(root.read("/opt/tavo/updated.txt"), "new software");
    EXPECT_EQ(root.read("/etc/outside.txt"), "outside /opt/tavo");
    EXPECT_FALSE(root.exists("/opt/tavo/updates.tar.gz"));
    // The screen saver command is host-changing too: logged, not run.
    EXPECT_NE(log.find("/usr/bin/xset -display :0 s 0 0\n"), std::string::npos) << log;

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

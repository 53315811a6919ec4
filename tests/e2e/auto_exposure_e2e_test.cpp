// The exposure entry's AUTO key on the real program and the simulated
// camera, by touch: the keypad's extra row, the exposure found and shown
// (and remembered), the next capture's still at the target; and with a
// camera that gives no frames, the search ends in its time and keeps the
// exposure, saying so.
//
// GoogleTest first: the X headers' macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "tests/e2e/keypad_geometry.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/printed_page.h"
#include "tests/e2e/save_window.h"
#include "tests/e2e/test_files.h"
#include "tests/e2e/x_session.h"
#include "tests/support/pil_reader.h"
#include "tests/support/temp_root.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kDialogTimeoutMs = 15000;

// Exposure 0.010 s remembered, gain 0, gamma 1.0, single captures saved as
// 16-bit TIFF, mask 50 %.
const char kSettings[] = "0,1,1\n0,1\n1,0.010,0.010\n0,0,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
                         "XELTA,6089,\n1\n1\nGEL1,\n1\n1,1,1\n0\n";

// The exposure entry's middle, and the info button (its stamps would be
// the brightest pixels of the still).
constexpr int kExposureEntryX = 60 + 27, kExposureEntryY = 368 + 25;
constexpr int kInfoX = 677, kInfoY = 292;

// Opens the exposure entry's keypad and touches AUTO. "" when done.
std::string touch_auto(const XSession &x, Window main, KeypadGeometry &kp)
{
    x.click(kExposureEntryX, kExposureEntryY);
    const Window keypad = x.wait_for_new_toplevel({main}, 5000);
    if (keypad == 0)
        return "no keypad";
    if (!x.window_geometry(keypad, kp.x, kp.y, kp.width, kp.height))
        return "the keypad went";
    x.settled_screenshot({kp.x, kp.y, kp.width, kp.height}).save_ppm(shot_path("keypad-auto"));
    x.click(kp.auto_x(), kp.auto_y());
    return x.wait_gone(keypad, 5000) ? "" : "AUTO left the keypad open";
}

double remembered_exposure(const TempRoot &root)
{
    const std::string line = line_of(root.read("/etc/tavo.conf"), 3);
    const size_t comma = line.find(',');
    return comma == std::string::npos ? 0.0 : std::atof(line.c_str() + comma + 1);
}

} // namespace

TEST(AutoExposureE2E, AutoFindsTheExposureAndTheNextStillMeetsTheTarget)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kSettings);
    XSession x;
    // A faint gel: the exposure found is long enough for a 12-bit still.
    TavoProcess tavo(root.dir(), {"P95D_ABSENT=1", "TAVO_SIM_CAMERA_FAULTS=light=5"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(x.wait_until_drawn({60, 368, 55, 50}, 5000));
    x.click(kInfoX, kInfoY);
    pause_ms(500);

    // The gain's keypad is as it always was: four rows.
    x.click(87, 472);
    const Window gain_keypad = x.wait_for_new_toplevel({main}, 5000);
    ASSERT_NE(gain_keypad, 0u);
    KeypadGeometry plain{};
    ASSERT_TRUE(x.window_geometry(gain_keypad, plain.x, plain.y, plain.width, plain.height));
    EXPECT_FALSE(plain.has_auto_row()) << plain.height;
    x.click(plain.key_x(3), plain.key_y(1)); // CANCEL
    ASSERT_TRUE(x.wait_gone(gain_keypad, 5000));

    KeypadGeometry kp{};
    ASSERT_EQ(touch_auto(x, main, kp), "");
    EXPECT_TRUE(kp.has_auto_row()) << kp.height;
    EXPECT_EQ(kp.height, plain.height + KeypadGeometry::kAutoRow);
    EXPECT_GE(kp.y, 0);
    EXPECT_LE(kp.y + kp.height, 600) << "the keypad with its AUTO row is off the screen";
    EXPECT_LE(kp.x + kp.width, 800);

    // The found exposure goes into the entry as a typed one: remembered.
    ASSERT_TRUE(eventually([&] { return remembered_exposure(root) != 0.010; }, 5000))
        << root.read("/etc/tavo.conf");
    const double found = remembered_exposure(root);
    EXPECT_GT(found, 0.065) << "the faint gel's exposure was expected long enough for a 12-bit still";
    EXPECT_LT(found, 1.0);
    // The note is drawn after the entry took the value: a moment later on a busy machine.
    EXPECT_TRUE(eventually([&] { return note_shown(x.screenshot()); }, 2000)) << "no note of the exposure found";
    pause_ms(500);

    Window window = 0;
    Area area{};
    ASSERT_EQ(capture_to_save_window(x, main, kDialogTimeoutMs, kDialogTimeoutMs, window, area), "");
    pause_ms(300);
    const SaveWindowTouches save(x, area);
    ASSERT_TRUE(save.fits());
    ASSERT_TRUE(save.type_name("AUTO1", 16));
    save.touch(kSaveButton);
    ASSERT_TRUE(x.wait_gone(window, kDialogTimeoutMs));
    ASSERT_TRUE(eventually([&] { return root.exists("/var/tavo_images/AUTO1.tiff"); }, kDialogTimeoutMs));

    const ReadImage image = read_with_pil(root.path("/var/tavo_images/AUTO1.tiff"));
    ASSERT_TRUE(image.ok);
    std::vector<unsigned> twelve;
    for (unsigned v : image.samples)
        twelve.push_back(v >> 4);
    const size_t k = size_t(0.999 * twelve.size());
    std::nth_element(twelve.begin(), twelve.begin() + k, twelve.end());
    EXPECT_GE(twelve[k], 0.75 * 4095) << "found " << found;
    EXPECT_LE(twelve[k], 0.95 * 4095) << "found " << found;

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
}

// A dark cabinet: the search steps up towards 30 s, long enough to be cut
// short by a touch on the camera area, and again by Freeze; frozen, AUTO
// is refused with its note.
TEST(AutoExposureE2E, ATouchOnTheCameraAreaOrFreezeEndsTheSearchKeepingTheExposure)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kSettings);
    XSession x;
    TavoProcess tavo(root.dir(), {"P95D_ABSENT=1", "TAVO_SIM_CAMERA_FAULTS=light=0"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(x.wait_until_drawn({60, 368, 55, 50}, 5000));
    pause_ms(500);

    KeypadGeometry kp{};
    ASSERT_EQ(touch_auto(x, main, kp), "");
    pause_ms(1000);
    EXPECT_FALSE(note_shown(x.screenshot())) << "the search ended by itself in a dark cabinet";
    x.click(175 + 225, 300);
    EXPECT_TRUE(eventually([&] { return note_shown(x.screenshot()); }, 2000)) << "no note that it was cancelled";
    x.screenshot().save_ppm(shot_path("auto-cancelled"));
    EXPECT_EQ(line_of(root.read("/etc/tavo.conf"), 3), "1,0.010,0.010");

    // Once the note has gone: AUTO again, then Freeze.
    ASSERT_TRUE(eventually([&] { return !note_shown(x.screenshot()); }, 8000));
    ASSERT_EQ(touch_auto(x, main, kp), "");
    pause_ms(1000);
    x.click(kFreezeX, kFreezeY);
    EXPECT_TRUE(eventually([&] { return note_shown(x.screenshot()); }, 2000)) << "Freeze did not end the search";
    pause_ms(4000);
    EXPECT_EQ(line_of(root.read("/etc/tavo.conf"), 3), "1,0.010,0.010");

    // Frozen, there is nothing to measure: AUTO says so at once.
    ASSERT_TRUE(eventually([&] { return !note_shown(x.screenshot()); }, 8000));
    ASSERT_EQ(touch_auto(x, main, kp), "");
    EXPECT_TRUE(eventually([&] { return note_shown(x.screenshot()); }, 2000)) << "AUTO while frozen said nothing";
    EXPECT_EQ(line_of(root.read("/etc/tavo.conf"), 3), "1,0.010,0.010");

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
}

TEST(AutoExposureE2E, ACameraWithoutFramesEndsTheSearchInTimeAndKeepsTheExposure)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kSettings);
    XSession x;
    TavoProcess tavo(root.dir(), {"P95D_ABSENT=1", "TAVO_SIM_CAMERA_FAULTS=no-frames"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(x.wait_until_drawn({60, 368, 55, 50}, 5000));
    pause_ms(500);

    KeypadGeometry kp{};
    ASSERT_EQ(touch_auto(x, main, kp), "");
    const auto touched = std::chrono::steady_clock::now();
    // From 0.010 s: one frame's bound (twice the exposure and half a
    // second), with room for the screen.
    ASSERT_TRUE(eventually([&] { return note_shown(x.screenshot()); }, 3000)) << "no note that it ended";
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - touched).count();
    EXPECT_LT(waited, 3.0);
    x.screenshot().save_ppm(shot_path("auto-no-frames"));
    pause_ms(500);
    EXPECT_EQ(line_of(root.read("/etc/tavo.conf"), 3), "1,0.010,0.010");

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
}

// The real program when the PLC stops answering in the middle of a
// multiple capture: frozen with every light off, the operator says Yes to
// lighting the BG-LED for the series while tavo-plc-sim is silent. The
// light is never acknowledged; the series still comes up within the bound
// of that wait, and the window goes on answering touches.
//
// GoogleTest first: the X headers' macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "tests/e2e/drawn_buttons.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/x_session.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/temp_root.h"

#include <algorithm>
#include <array>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kDialogTimeoutMs = 15000;
// How long a capture whose PLC fell silent may take. The wait itself
// gives up after 2.2 s at the program's timing; the series and its six
// short exposures follow at once.
constexpr int kSeriesAfterYesMs = 5000;

// The multiple-exposure mode at 0.010 s, every light off at start and no
// shut-off countdowns.
const char kSettings[] = "0,0,1\n0,1\n0,0.010,0.010\n0,0,0\n0,10,10\n0.05\n1,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
                         "XELTA,6089,\n1\n1\nGEL1,\n1\n1,1,1\n0\n";

// The BG-LED's place on the left panel, where the frozen indicator covers it.
constexpr int kBgLedX = 21, kBgLedY = 137, kBgLedW = 110, kBgLedH = 90;

const Rgb kQuestionBackground = {187, 0, 0}; // "#BB0000"
const Rgb kSeriesBackground = {0, 187, 187}; // "#00BBBB"

// Touches button `which` of the `count` on the dialog's background (none
// is wider than 200 pixels); FALSE when they are not found.
bool touch_button(const XSession &x, Window dialog, Rgb background, size_t count, size_t which)
{
    Area area{};
    if (!x.window_geometry(dialog, area.x, area.y, area.width, area.height))
        return false;
    return touch_drawn_button(x, x.screenshot(), area, background, count, which, 200);
}

} // namespace

TEST(BgLedWaitE2E, MultipleCaptureWithThePlcSilentStillBringsTheSeriesAndTheWindowAnswers)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kSettings);
    PlcSimProcess sim;
    XSession x;
    TavoProcess tavo(root.dir(), {"TAVO_PLC_PORT=" + sim.port(), "P95D_ABSENT=1"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(sim.wait_for_last_write({0, 0, 0}, 0, 5000)) << "the program never wrote to the PLC";
    const Area bg_led = {kBgLedX, kBgLedY, kBgLedW, kBgLedH};
    ASSERT_TRUE(x.wait_until_drawn(bg_led, kDialogTimeoutMs)) << "the BG-LED button was never drawn";

    const Screenshot live = x.settled_screenshot(bg_led);
    x.click(kFreezeX, kFreezeY);
    ASSERT_TRUE(eventually([&] { return x.screenshot().differs_in(live, kBgLedX, kBgLedY, kBgLedW, kBgLedH); },
                           kDialogTimeoutMs))
        << "the freeze never showed its BG-LED indicator";
    x.settled_screenshot(bg_led);

    // The PLC falls silent; its error dialog would come only after ten
    // failed reads, some 16 s on.
    ASSERT_TRUE(sim.command("silent"));
    const size_t silent_from = sim.line_count();
    x.click(kCaptureX, kCaptureY);
    const Window question = x.wait_for_dialog(main, kDialogTimeoutMs);
    ASSERT_NE(question, 0u) << "no BG-LED question";
    // Its buttons are found in a screenshot: once it is drawn.
    x.settled_screenshot(x.window_area(question));
    // No, then Yes.
    ASSERT_TRUE(touch_button(x, question, kQuestionBackground, 2, 1)) << "the question's buttons were not found";

    const Window series = x.wait_for_dialog(main, kSeriesAfterYesMs, 0, question);
    ASSERT_NE(series, 0u) << "the capture is still waiting for a PLC that does not answer";

    // The series ends on Cancel, and the main window takes the next touch:
    // unfreeze takes its indicator away.
    ASSERT_TRUE(eventually(
        [&] { return touch_button(x, series, kSeriesBackground, 1, 0) && x.wait_gone(series, kDialogTimeoutMs); },
        kDialogTimeoutMs))
        << "the series window did not take Cancel";
    const Screenshot frozen = x.settled_screenshot(bg_led);
    x.click(kFreezeX + 10, kFreezeY + 5);
    EXPECT_TRUE(eventually([&] { return x.screenshot().differs_in(frozen, kBgLedX, kBgLedY, kBgLedW, kBgLedH); },
                           kDialogTimeoutMs))
        << "the main window no longer answers";

    EXPECT_TRUE(PlcSimProcess::writes(sim.lines(), silent_from).empty()) << "a silent PLC took a write";

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
}

// The real program against tavo-plc-sim: touching a light button shows in the
// PLC's holding registers, touching it again switches the light off.
#include "tests/e2e/x_session.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 20000;
// A cycle takes some 40 ms; the click has to travel through the X server too.
constexpr int kWriteTimeoutMs = 5000;

// All lights off at start, shut-off after 30 minutes (never reached here).
const char kLightsOffSettings[] =
    "0,0,1\n1,0\n1,0.010,0.010\n1,40,0\n0,10,10\n0.05\n0,10\n1,30\n0,30\n0,30\n0,30\n1,50\n"
    "XELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";

struct LightButton {
    const char *name;
    int x, y;                  // the middle of the button, screen coordinates
    std::array<int, 3> on;     // holding registers with only this light on
};

// The buttons' faces on the left panel of the 800 x 600 window.
const LightButton kButtons[] = {
    {"room light", 88, 92, {0, 1, 0}},
    {"BG-LED", 88, 186, {1, 0, 0}},
    {"white plate", 88, 284, {0, 0, 1}},
};

const std::array<int, 3> kAllOff = {0, 0, 0};

} // namespace

TEST(LightsE2E, EachButtonSwitchesItsLightInThePlcAndBackOff)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kLightsOffSettings);
    PlcSimProcess sim;
    XSession x;
    TavoProcess tavo(root.dir(), {"TAVO_PLC_PORT=" + sim.port()});

    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(sim.wait_for_last_write(kAllOff, 0, kWriteTimeoutMs)) << "the program never wrote to the PLC";
    // The first expose finished before touching.
    ASSERT_NE(x.wait_for_main_window(kStartTimeoutMs), 0u) << "the main window was never drawn";

    for (const LightButton &b : kButtons) {
        SCOPED_TRACE(b.name);
        size_t from = sim.line_count();
        x.click(b.x, b.y);
        EXPECT_TRUE(sim.wait_for_last_write(b.on, from, kWriteTimeoutMs)) << "the light did not reach the PLC";
        from = sim.line_count();
        // Elsewhere on the same face: xdotool's synchronous move waits for a
        // motion that never comes when the pointer is already there.
        x.click(b.x + 12, b.y + 8);
        EXPECT_TRUE(sim.wait_for_last_write(kAllOff, from, kWriteTimeoutMs)) << "the light did not go off again";
    }

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
}

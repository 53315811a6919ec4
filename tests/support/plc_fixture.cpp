/*
 * Sets up and takes down the surroundings of a PLC worker thread, which each test starts itself
 * with start(). The worker and the test meet in shared globals: the termination flag, the cycle
 * counter, and the link's screen and timing. Waiting is polling on those globals.
 */
#include "tests/support/plc_fixture.h"

#include "camera/camera.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/workers.h"

#include <gdk/gdk.h>

#include <cstdlib>

const PlcLinkTiming kPlcTestTiming = {
    0, 100000, // response timeout
    0, 10000,  // byte timeout
    20000,     // retry pause
    1000,      // request gap
    100000,    // drain silence
};

namespace {

PlcSimProcess *g_current_sim = nullptr;

} // namespace

PlcSimProcess &PlcWorkerFixture::current_sim()
{
    return *g_current_sim;
}

void PlcWorkerFixture::SetUp()
{
    root_ = std::make_unique<TempRoot>();
    sim_ = std::make_unique<PlcSimProcess>();
    g_current_sim = sim_.get();
    setenv("TAVO_PLC_PORT", sim_->port().c_str(), 1);
    platform_init();

    reset_shared_flags();
    b_def_led = b_def_bg_led = b_def_satudet = 0;
    b_saturated = false;
    PLC_comm_terminated = false;
    dlg_comm_warn = nullptr;
    plc_link_screen = kPlcLinkToolkitScreen;
    plc_link_timing = kPlcTestTiming;
}

void PlcWorkerFixture::TearDown()
{
    // The worker has to end first, since the timing, the simulator and the root it works with are
    // taken away below.
    stop();
    plc_link_screen = kPlcLinkToolkitScreen;
    plc_link_timing = kPlcLinkRealTiming;
    dlg_comm_warn = nullptr;
    g_current_sim = nullptr;
    sim_.reset();
    unsetenv("TAVO_PLC_PORT");
    root_.reset();
}

void PlcWorkerFixture::start()
{
    tag_ = start_worker("PLC_comm_thread", PLC_comm_thread);
    ASSERT_NE(tag_, nullptr);
}

void PlcWorkerFixture::stop()
{
    gdk_threads_enter();
    stop_worker(tag_, PLC_comm_terminated);
    gdk_threads_leave();
}

bool PlcWorkerFixture::wait_until(const std::function<bool()> &condition, int timeout_ms)
{
    // Only the sleeps are counted, so the real wait can be somewhat longer than timeout_ms. The
    // condition is tested once more before giving up.
    for (int waited = 0; !condition(); waited += 2) {
        if (waited >= timeout_ms)
            return false;
        g_usleep(2000);
    }
    return true;
}

bool PlcWorkerFixture::cycles(unsigned long n)
{
    // Counts from now: at 7 cycles, n = 2 waits for 9.
    const unsigned long target = plc_cycle_count + n;
    return wait_until([&] { return plc_cycle_count >= target; }, kCycleTimeoutMs);
}

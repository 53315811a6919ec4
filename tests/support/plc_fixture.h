// The PLC worker against its own tavo-plc-sim, for the tests of the worker
// and of its dialog: a fresh TAVO_ROOT, the link's port on the simulator's
// pty, the shared flags and start-up settings as the program starts with
// them, the toolkit screen and the short test timing.
#pragma once

// GoogleTest first: the program's headers bring in X11, whose macros (None)
// would break its templates.
#include <gtest/gtest.h>

#include "cabinet/plc_link.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/temp_root.h"

#include <functional>
#include <memory>

// Pauses and timeouts short enough that a failed read costs about a tenth of
// a second instead of 1.3 s. The response timeout stays far above the
// simulator's answering time even on a loaded machine (a test of a PLC slow
// to answer runs at the real timing), and the byte timeout stays real: it
// costs only a frame cut short, and shorter it could cut one the simulator
// writes late.
extern const PlcLinkTiming kPlcTestTiming;

// Without a display: the test thread is not the GUI thread and does not hold
// the toolkit lock. A GUI test overrides wait_until and stop.
class PlcWorkerFixture : public ::testing::Test {
public:
    // The running test's simulator, for screen hooks that the worker calls.
    static PlcSimProcess &current_sim();

protected:
    static constexpr int kCycleTimeoutMs = 10000;

    void SetUp() override;
    void TearDown() override;

    void start();
    // Asks the worker to end and waits for it; nothing when none runs.
    virtual void stop();
    // Waits until the condition holds or timeout_ms have passed; returns
    // whether it held.
    virtual bool wait_until(const std::function<bool()> &condition, int timeout_ms);
    // Waits until the worker has completed n more cycles with a good read.
    bool cycles(unsigned long n);

    std::unique_ptr<TempRoot> root_;
    std::unique_ptr<PlcSimProcess> sim_;
    GThread *tag_ = nullptr;
};

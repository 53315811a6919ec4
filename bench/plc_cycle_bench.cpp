// The PLC link's cycle against tavo-plc-sim on a pseudo-terminal, beside the
// floor a real line sets: one read and one write transaction at 19200 baud
// 8E1 plus the two 10 ms pauses of the cycle.
//
// One iteration is one cycle of the real worker (counted by plc_cycle_count);
// 100 of them are timed from a cycle boundary. No display: the worker's
// screen effects go nowhere.
#include "cabinet/plc_link.h"
#include "cabinet/plc_registers.h"
#include "platform/paths.h"
#include "tests/support/plc_sim_process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <glib.h>

namespace {

// 8E1: start bit, 8 data bits, parity bit, stop bit.
constexpr double kBitsPerByte = 1 + kPlcDataBits + 1 + kPlcStopBits;
// RTU frames of one cycle: Read Input Registers (3) request and answer, Write
// Multiple Registers (3) request and answer. Each frame is followed by the
// 3.5 character times of silence that end an RTU frame.
constexpr int kReadRequestBytes = 8;
constexpr int kReadAnswerBytes = 5 + 2 * kPlcInputCount;
constexpr int kWriteRequestBytes = 9 + 2 * kPlcHoldingCount;
constexpr int kWriteAnswerBytes = 8;
constexpr int kFramesPerCycle = 4;
constexpr double kFrameGapChars = 3.5;
constexpr double kCyclePausesMs = 2 * 10.0;

double char_ms()
{
    return 1000.0 * kBitsPerByte / kPlcBaud;
}

void no_button(GtkWidget *) {}
void no_filter(bool) {}
GtkWidget *no_dialog()
{
    static int token;
    return reinterpret_cast<GtkWidget *>(&token);
}
void no_close(GtkWidget *) {}

void wait_for_cycle(unsigned long target)
{
    while (plc_cycle_count < target)
        g_usleep(20);
}

void BM_PlcLinkCycle(benchmark::State &state)
{
    PlcSimProcess sim;
    setenv("TAVO_PLC_PORT", sim.port().c_str(), 1);
    platform_init();
    plc_link_screen = {no_button, no_filter, no_dialog, no_close};
    PLC_comm_terminated = false;
    GThread *worker = g_thread_new("PLC_comm_thread", PLC_comm_thread, nullptr);

    // Settle, then start timing on a cycle boundary.
    wait_for_cycle(plc_cycle_count + 5);
    unsigned long next = plc_cycle_count + 1;
    wait_for_cycle(next);
    const unsigned long first = plc_cycle_count;
    for (auto _ : state)
        wait_for_cycle(++next);
    const unsigned long cycles = plc_cycle_count - first;

    PLC_comm_terminated = true;
    g_thread_join(worker);
    unsetenv("TAVO_PLC_PORT");
    platform_init();

    const int bytes = kReadRequestBytes + kReadAnswerBytes + kWriteRequestBytes + kWriteAnswerBytes;
    const double wire_ms = bytes * char_ms();
    const double gaps_ms = kFramesPerCycle * kFrameGapChars * char_ms();
    state.counters["cycles"] = static_cast<double>(cycles);
    state.counters["wire_ms"] = wire_ms;
    state.counters["floor_ms"] = wire_ms + kCyclePausesMs;
    state.counters["floor_with_gaps_ms"] = wire_ms + gaps_ms + kCyclePausesMs;
}

BENCHMARK(BM_PlcLinkCycle)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

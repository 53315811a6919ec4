// The PLC link's cycle against tavo-plc-sim, beside the floor a real line
// sets: one read and one write transaction at 19200 baud 8E1 plus the two
// 10 ms pauses of the cycle.
//
// Two lines: the simulator's bare pseudo-terminal, where bytes take no time
// at all (so the cycle may come out below the physical floor), and a paced
// line (bench/paced_line.h) that hands each byte on only when a real line
// would have delivered it (11 bit times at 8E1), in both directions, and
// holds each answer back until the 3.5 character times of silence after
// which a real slave takes its request as ended. The paced cycle over the
// floor (the bytes, the slave's two silences and the two pauses) is the
// figure that counts.
//
// One iteration is one cycle of the real worker (counted by
// plc_cycle_count); 100 of them are timed from a cycle boundary, three
// repetitions, each with its ratio to the floor. No display: the worker's
// screen effects go nowhere.
#include "bench/paced_line.h"
#include "cabinet/plc_link.h"
#include "cabinet/plc_registers.h"
#include "platform/paths.h"
#include "tests/support/plc_sim_process.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <glib.h>
#include <memory>
#include <string>

namespace {

// RTU frames of one cycle: Read Input Registers (3) request and answer, Write
// Multiple Registers (3) request and answer. Each frame is followed by the
// 3.5 character times of silence that end an RTU frame.
constexpr int kReadRequestBytes = 8;
constexpr int kReadAnswerBytes = 5 + 2 * kPlcInputCount;
constexpr int kWriteRequestBytes = 9 + 2 * kPlcHoldingCount;
constexpr int kWriteAnswerBytes = 8;
constexpr int kFramesPerCycle = 4;
constexpr double kCyclePausesMs = 2 * 10.0;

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

// state.range(0): 0 the bare pseudo-terminal, 1 the paced line.
void BM_PlcLinkCycle(benchmark::State &state)
{
    PlcSimProcess sim;
    std::unique_ptr<PacedLine> line;
    if (state.range(0) != 0)
        line = std::make_unique<PacedLine>(sim.port());
    setenv("TAVO_PLC_PORT", (line ? line->port() : sim.port()).c_str(), 1);
    platform_init();
    plc_link_screen = {no_button, no_filter, no_dialog, no_close};
    PLC_comm_terminated = false;
    GThread *worker = g_thread_new("PLC_comm_thread", PLC_comm_thread, nullptr);

    // Settle, then start timing on a cycle boundary.
    wait_for_cycle(plc_cycle_count + 5);
    unsigned long next = plc_cycle_count + 1;
    wait_for_cycle(next);
    const unsigned long first = plc_cycle_count;
    const gint64 start = g_get_monotonic_time();
    for (auto _ : state)
        wait_for_cycle(++next);
    const double elapsed_ms = (g_get_monotonic_time() - start) / 1000.0;
    const unsigned long cycles = plc_cycle_count - first;

    PLC_comm_terminated = true;
    g_thread_join(worker);
    unsetenv("TAVO_PLC_PORT");
    platform_init();
    line.reset();

    const int bytes = kReadRequestBytes + kReadAnswerBytes + kWriteRequestBytes + kWriteAnswerBytes;
    const double wire_ms = bytes * plc_char_ms();
    // The slave's silence before each of its two answers: part of what any
    // real line takes.
    const double slave_ms = 2 * kRtuFrameGapChars * plc_char_ms();
    const double gaps_ms = kFramesPerCycle * kRtuFrameGapChars * plc_char_ms();
    const double cycle_ms = cycles > 0 ? elapsed_ms / double(cycles) : 0.0;
    state.counters["cycle_ms"] = cycle_ms;
    state.counters["wire_ms"] = wire_ms;
    state.counters["floor_ms"] = wire_ms + slave_ms + kCyclePausesMs;
    state.counters["floor_with_gaps_ms"] = wire_ms + gaps_ms + kCyclePausesMs;
    state.counters["ratio"] = cycle_ms / (wire_ms + slave_ms + kCyclePausesMs);
    state.counters["ratio_with_gaps"] = cycle_ms / (wire_ms + gaps_ms + kCyclePausesMs);
}

BENCHMARK(BM_PlcLinkCycle)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// The PLC link's cycle against tavo-plc-sim, beside the floor a real line
// sets: one read and one write transaction at 19200 baud 8E1 plus the two
// 10 ms pauses of the cycle.
//
// Two lines: the simulator's bare pseudo-terminal, where bytes take no time
// at all (so the cycle may come out below the physical floor), and a paced
// line, a relay between two pseudo-terminals that hands each byte on only
// when a real line would have delivered it (11 bit times at 8E1), in both
// directions. The paced cycle over the floor is the figure that counts.
//
// One iteration is one cycle of the real worker (counted by
// plc_cycle_count); 100 of them are timed from a cycle boundary, three
// repetitions, each with its ratio to the floor. No display: the worker's
// screen effects go nowhere.
#include "cabinet/plc_link.h"
#include "cabinet/plc_registers.h"
#include "platform/paths.h"
#include "tests/support/plc_sim_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <glib.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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

bool make_raw(int fd)
{
    termios tios;
    if (tcgetattr(fd, &tios) != 0)
        return false;
    cfmakeraw(&tios);
    return tcsetattr(fd, TCSANOW, &tios) == 0;
}

timespec after(timespec t, long ns)
{
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

bool before(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// A serial line between the link and the simulator: a pseudo-terminal of
// its own for the link (port()), the simulator's on the far side. Each
// direction hands a byte on once the line would have carried it: one
// character time after it was sent, or after the byte before it, whichever
// is later.
class PacedLine {
public:
    explicit PacedLine(const std::string &far_path)
    {
        near_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (near_ < 0 || grantpt(near_) != 0 || unlockpt(near_) != 0 || ptsname(near_) == nullptr)
            throw std::runtime_error("cannot create a pseudo-terminal");
        port_ = ptsname(near_);
        // Held open so the link may close and reopen its side (as it does
        // after a failed read) without the relay reading a hang-up.
        keeper_ = open(port_.c_str(), O_RDWR | O_NOCTTY);
        far_ = open(far_path.c_str(), O_RDWR | O_NOCTTY);
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (keeper_ < 0 || far_ < 0 || stop_ < 0 || !make_raw(keeper_) || !make_raw(near_) || !make_raw(far_))
            throw std::runtime_error("cannot set up the paced line");
        to_far_ = std::thread([this] { relay(near_, far_); });
        to_near_ = std::thread([this] { relay(far_, near_); });
    }
    ~PacedLine()
    {
        const uint64_t one = 1;
        ssize_t n = write(stop_, &one, sizeof one);
        (void)n;
        to_far_.join();
        to_near_.join();
        for (int fd : {near_, keeper_, far_, stop_})
            close(fd);
    }
    PacedLine(const PacedLine &) = delete;
    PacedLine &operator=(const PacedLine &) = delete;

    const std::string &port() const { return port_; }

private:
    void relay(int from, int to)
    {
        const long char_ns = long(char_ms() * 1e6);
        timespec line_free{0, 0};
        unsigned char bytes[256];
        for (;;) {
            pollfd p[2] = {{from, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(p, 2, -1) < 0 && errno != EINTR)
                return;
            if (p[1].revents != 0)
                return;
            if ((p[0].revents & POLLIN) == 0)
                continue;
            const ssize_t n = read(from, bytes, sizeof bytes);
            if (n <= 0)
                continue;
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            for (ssize_t i = 0; i < n; ++i) {
                line_free = after(before(line_free, now) ? now : line_free, char_ns);
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &line_free, nullptr) == EINTR) {
                }
                if (write(to, bytes + i, 1) != 1)
                    return;
            }
        }
    }

    int near_ = -1, keeper_ = -1, far_ = -1, stop_ = -1;
    std::string port_;
    std::thread to_far_, to_near_;
};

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
    const double wire_ms = bytes * char_ms();
    const double gaps_ms = kFramesPerCycle * kFrameGapChars * char_ms();
    const double cycle_ms = cycles > 0 ? elapsed_ms / double(cycles) : 0.0;
    state.counters["cycle_ms"] = cycle_ms;
    state.counters["wire_ms"] = wire_ms;
    state.counters["floor_ms"] = wire_ms + kCyclePausesMs;
    state.counters["floor_with_gaps_ms"] = wire_ms + gaps_ms + kCyclePausesMs;
    state.counters["ratio"] = cycle_ms / (wire_ms + kCyclePausesMs);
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

/*
 * Two threads carry bytes between a pseudo-terminal pair and the far terminal, one thread for each
 * direction, and sleep until a byte's end time before writing it. The request direction publishes
 * when its latest byte ended, and the answer direction uses that once to delay its first byte.
 * Descriptors are opened and set raw before the threads start, and closed only after both are
 * joined.
 */
#include "bench/paced_line.h"

#include "cabinet/plc_registers.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Without raw mode the terminal layer could echo, translate or hold back binary bytes.
bool make_raw(int fd)
{
    termios tios;
    if (tcgetattr(fd, &tios) != 0)
        return false;
    cfmakeraw(&tios);
    return tcsetattr(fd, TCSANOW, &tios) == 0;
}

long long now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The deadline is absolute, so a retry after a signal does not lengthen the wait, and a past time
// returns at once.
void sleep_until_ns(long long when)
{
    const timespec t{time_t(when / 1000000000LL), long(when % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

} // namespace

double plc_char_ms()
{
    // Start bit, the data bits, the parity bit, the stop bits.
    return 1000.0 * (1 + kPlcDataBits + 1 + kPlcStopBits) / kPlcBaud;
}

PacedLine::PacedLine(const std::string &far_path)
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
    to_far_ = std::thread([this] { relay(near_, far_, true); });
    to_near_ = std::thread([this] { relay(far_, near_, false); });
}

PacedLine::~PacedLine()
{
    // Nobody reads the eventfd, so it stays readable and this single write ends both relays.
    const uint64_t one = 1;
    ssize_t n = write(stop_, &one, sizeof one);
    (void)n;
    to_far_.join();
    to_near_.join();
    for (int fd : {near_, keeper_, far_, stop_})
        close(fd);
}

void PacedLine::relay(int from, int to, bool to_slave)
{
    const long long char_ns = (long long)(plc_char_ms() * 1e6);
    const long long gap_ns = (long long)(kRtuFrameGapChars * plc_char_ms() * 1e6);
    long long line_free = 0;
    unsigned char bytes[256];
    for (;;) {
        pollfd p[2] = {{from, POLLIN, 0}, {stop_, POLLIN, 0}};
        // After EINTR both revents are still zero, so the loop simply polls again.
        if (poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents != 0)
            return;
        if ((p[0].revents & POLLIN) == 0)
            continue;
        const ssize_t n = read(from, bytes, sizeof bytes);
        if (n <= 0)
            continue;
        const long long now = now_ns();
        for (ssize_t i = 0; i < n; ++i) {
            // Three bytes read together on an idle line end one, two and three character times
            // after now.
            long long start = line_free > now ? line_free : now;
            // The exchange clears the flag, so later bytes of the same answer follow without the
            // gap.
            if (!to_slave && answer_due_.exchange(false)) {
                const long long silent_until = request_end_ns_.load() + gap_ns;
                if (start < silent_until)
                    start = silent_until;
            }
            line_free = start + char_ns;
            sleep_until_ns(line_free);
            if (write(to, bytes + i, 1) != 1)
                return;
            if (to_slave) {
                // The time is stored before the flag, so a relay that sees the flag also sees this
                // end time.
                request_end_ns_.store(line_free);
                answer_due_.store(true);
            }
        }
    }
}

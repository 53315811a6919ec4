/*
 * Holds the process-wide atomics through which threads pass requests and values, and the eventfd
 * that cuts the camera worker's sleep short. A requester stores its flag and then rings; the
 * worker takes the rings, reads the flags, and sleeps or polls again. In that order a request
 * arriving in between leaves a ring pending, so the next wait returns at once.
 */
#include "shell/flags.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

std::atomic<bool> s_freeze{false}, os_freeze{false};
std::atomic<bool> s_led{false}, os_led{false};
std::atomic<bool> s_bg_led{false}, os_bg_led{false};
std::atomic<bool> s_white_plate{false}, os_white_plate{false};

std::atomic<double> s_integ_level{0.0};
std::atomic<bool> s_integ_level_changed{false};
std::atomic<int> s_gain{0};
std::atomic<bool> s_gain_changed{false};
std::atomic<int> s_gamma{0};
std::atomic<bool> s_gamma_changed{false};

// Unequal values mean work for the worker: true/false is a start not yet taken up, false/true an
// end not yet served.
std::atomic<bool> s_auto_exposure{false}, os_auto_exposure{false};
std::atomic<bool> auto_exposure_ended{false};
std::atomic<int> auto_exposure_outcome{0};
std::atomic<double> auto_exposure_found{0.0};
std::atomic<double> auto_exposure_waited{0.0};

std::atomic<bool> s_addinfo{false};
std::atomic<bool> b_reversed{false};
std::atomic<double> i_mask_size{50.0};

std::atomic<bool> saver_flag{false};

namespace {

// An eventfd: a ring adds to its count, taking the rings reads it back to
// zero. Made before any thread runs.
const int doorbell = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
std::atomic<int> sleepers{0};

} // namespace

void ring_camera_worker()
{
    if (doorbell < 0)
        return;
    const uint64_t one = 1;
    // Only a count at its limit refuses the write, and that rings already.
    ssize_t n = write(doorbell, &one, sizeof one);
    (void)n;
}

int camera_request_fd()
{
    return doorbell;
}

void take_camera_rings()
{
    if (doorbell < 0)
        return;
    uint64_t count = 0;
    // The descriptor is non-blocking, so with no ring pending this returns at once. One read
    // clears three rings as well as one.
    ssize_t n = read(doorbell, &count, sizeof count);
    (void)n;
}

void wait_for_camera_request(unsigned timeout_ms)
{
    sleepers.fetch_add(1);
    // poll skips a negative descriptor, so without a doorbell this is a plain timed sleep.
    pollfd p{doorbell, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // A signal cuts the wait short; the rest of it is waited for.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A ring (1) and a timeout (0) both end the loop. Interrupted 40 ms into 100, it polls
        // again for at most 60. The clamp matters because a negative timeout would block without
        // limit.
        if (poll(&p, 1, int(std::max<long long>(left.count(), 0))) >= 0 || errno != EINTR || left.count() <= 0)
            break;
    }
    sleepers.fetch_sub(1);
}

bool camera_worker_waiting()
{
    return sleepers.load() > 0;
}

void reset_shared_flags()
{
    // These are separate stores, so a thread already running could see only some of them done.
    s_bg_led = false;
    s_led = false;
    s_white_plate = false;
    s_addinfo = false;
    s_freeze = false;
    os_bg_led = false;
    os_led = false;
    os_white_plate = false;
    os_freeze = false;
    s_auto_exposure = false;
    os_auto_exposure = false;
    auto_exposure_ended = false;
    s_integ_level_changed = false;
    b_reversed = false;
    i_mask_size = 50.0;
}

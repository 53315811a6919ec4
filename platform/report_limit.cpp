/*
 * Gives out one report slot per interval by a compare-and-swap on the time of the last report, and
 * counts refused calls for the next winner to collect.
 */
#include "platform/report_limit.h"

#include <chrono>

namespace {

int64_t monotonic_now_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<int64_t (*)()> report_clock{monotonic_now_us};

} // namespace

bool ReportLimit::admit(unsigned *held_back)
{
    const int64_t now = report_clock.load()();
    // kNever is tested before the subtraction, which would overflow from the lowest int64_t. After
    // a report at 5000000 with the default interval, 5999999 is refused and 6000000 admitted.
    int64_t last = last_.load();
    // One thread wins the slot of each interval; everyone else is counted.
    if ((last != kNever && now - last < interval_us_) || !last_.compare_exchange_strong(last, now)) {
        held_back_.fetch_add(1);
        return false;
    }
    *held_back = held_back_.exchange(0);
    return true;
}

void ReportLimit::reset()
{
    last_ = kNever;
    held_back_ = 0;
}

void report_limit_set_clock(int64_t (*now_us)())
{
    report_clock = now_us != nullptr ? now_us : monotonic_now_us;
}

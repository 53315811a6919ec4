// A limit on repeated reports: a fault that repeats every frame or every
// pass (a missing glyph, a camera whose every dequeue fails) is reported at
// most once an interval, and the report says how many were held back
// meanwhile, instead of filling the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

class ReportLimit {
public:
    explicit ReportLimit(int64_t interval_us = 1000000) : interval_us_(interval_us) {}
    ReportLimit(const ReportLimit &) = delete;
    ReportLimit &operator=(const ReportLimit &) = delete;

    // True when a report may be made now; *held_back then holds the number
    // held back since the last one made. False: this one is counted.
    // Any thread.
    bool admit(unsigned *held_back);
    // As never reported.
    void reset();

private:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

    const int64_t interval_us_;
    std::atomic<int64_t> last_{kNever};
    std::atomic<unsigned> held_back_{0};
};

// The clock every limit reads, monotonic microseconds. Tests replace it;
// nullptr restores the system's monotonic clock.
void report_limit_set_clock(int64_t (*now_us)());

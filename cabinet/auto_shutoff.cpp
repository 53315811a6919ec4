#include "cabinet/auto_shutoff.h"

#include "settings/settings.h"

#include <algorithm>

namespace {
constexpr int kDefaultTicks = 30 * 60;
constexpr int kTicksPerMinute = 60;
constexpr int kDelayMinMinutes = 3, kDelayMaxMinutes = 60;

// The file's delay kept to the range a delay has: minutes that overflow the
// count, or none at all, would switch the light off never or on the first
// tick.
int ticks_for(int minutes)
{
    return std::clamp(minutes, kDelayMinMinutes, kDelayMaxMinutes) * kTicksPerMinute;
}
} // namespace

std::atomic<int> roomlight_timerflag{0}, roomlight_cnt{0}, roomlight_cntmax{kDefaultTicks};
std::atomic<int> bgled_timerflag{0}, bgled_cnt{0}, bgled_cntmax{kDefaultTicks};
std::atomic<int> whitelight_timerflag{0}, whitelight_cnt{0}, whitelight_cntmax{kDefaultTicks};

void set_shutoff_limits_from_settings()
{
    roomlight_cntmax = ticks_for(i_def_roomlight);
    bgled_cntmax = ticks_for(i_def_bgled);
    whitelight_cntmax = ticks_for(i_def_whitelight);
}

void start_shutoff_timers_from_settings()
{
    roomlight_timerflag = (b_def_led && !b_def_roomlight) ? 1 : 0;
    bgled_timerflag = (b_def_bg_led && !b_def_bgled) ? 1 : 0;
    whitelight_timerflag = 0;
}

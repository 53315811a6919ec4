#include "cabinet/auto_shutoff.h"

#include "settings/settings.h"

namespace {
constexpr int kDefaultTicks = 30 * 60;
constexpr int kTicksPerMinute = 60;
} // namespace

std::atomic<int> roomlight_timerflag{0}, roomlight_cnt{0}, roomlight_cntmax{kDefaultTicks};
std::atomic<int> bgled_timerflag{0}, bgled_cnt{0}, bgled_cntmax{kDefaultTicks};
std::atomic<int> whitelight_timerflag{0}, whitelight_cnt{0}, whitelight_cntmax{kDefaultTicks};

void set_shutoff_limits_from_settings()
{
    roomlight_cntmax = i_def_roomlight * kTicksPerMinute;
    bgled_cntmax = i_def_bgled * kTicksPerMinute;
    whitelight_cntmax = i_def_whitelight * kTicksPerMinute;
}

void start_shutoff_timers_from_settings()
{
    roomlight_timerflag = (b_def_led && !b_def_roomlight) ? 1 : 0;
    bgled_timerflag = (b_def_bg_led && !b_def_bgled) ? 1 : 0;
    whitelight_timerflag = 0;
}

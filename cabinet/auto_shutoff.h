// Automatic shut-off of the three cabinet lights: the countdown state.
//
// Counts are one-second ticks of the monitor; the allowed counts come from
// the settings' delays in minutes.
#pragma once

#include <atomic>

extern std::atomic<int> roomlight_timerflag, roomlight_cnt, roomlight_cntmax;
extern std::atomic<int> bgled_timerflag, bgled_cnt, bgled_cntmax;
extern std::atomic<int> whitelight_timerflag, whitelight_cnt, whitelight_cntmax;

// Allowed counts from the delay settings (minutes x 60, the minutes kept to
// 3 to 60).
void set_shutoff_limits_from_settings();

// Start-up: the countdown of a light that starts on runs when its shut-off
// is enabled; the white-light plate never starts on.
void start_shutoff_timers_from_settings();

// One countdown tick for the three lights, once a second on the GUI thread
// (the one-second monitor), with the toolkit lock held.
void auto_shutoff_timer();

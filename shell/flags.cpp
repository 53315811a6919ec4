#include "shell/flags.h"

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

std::atomic<bool> s_addinfo{false};
std::atomic<bool> b_reversed{false};
std::atomic<double> i_mask_size{50.0};

std::atomic<bool> saver_flag{false};

void reset_shared_flags()
{
    s_bg_led = false;
    s_led = false;
    s_white_plate = false;
    s_addinfo = false;
    s_freeze = false;
    os_bg_led = false;
    os_led = false;
    os_white_plate = false;
    os_freeze = false;
    s_integ_level_changed = false;
    b_reversed = false;
    i_mask_size = 50.0;
}

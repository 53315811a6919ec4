#include "shell/flags.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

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

namespace {

std::mutex doorbell_mutex;
std::condition_variable doorbell;
bool rung = false;      // under doorbell_mutex
std::atomic<int> sleepers{0};

} // namespace

void ring_camera_worker()
{
    {
        std::lock_guard<std::mutex> lock(doorbell_mutex);
        rung = true;
    }
    doorbell.notify_all();
}

void wait_for_camera_request(unsigned timeout_ms)
{
    std::unique_lock<std::mutex> lock(doorbell_mutex);
    sleepers.fetch_add(1);
    doorbell.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return rung; });
    rung = false;
    sleepers.fetch_sub(1);
}

bool camera_worker_waiting()
{
    return sleepers.load() > 0;
}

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

// Request and acknowledge flags shared between the GUI thread and the
// workers.
//
// A requester writes the request (for values: the value first, then its
// changed flag); the serving worker applies it and copies the request into
// the acknowledge flag of the same name with the prefix os_. Each flag has
// one writing side at a time, so plain atomic loads and stores are enough.
#pragma once

#include <atomic>

// Light and freeze requests, and their acknowledgements.
extern std::atomic<bool> s_freeze, os_freeze;
extern std::atomic<bool> s_led, os_led;
extern std::atomic<bool> s_bg_led, os_bg_led;
extern std::atomic<bool> s_white_plate, os_white_plate;

// Live values for the camera worker; the changed flag is set after the value.
extern std::atomic<double> s_integ_level; // seconds
extern std::atomic<bool> s_integ_level_changed;
extern std::atomic<int> s_gain;
extern std::atomic<bool> s_gain_changed;
extern std::atomic<int> s_gamma; // tenths
extern std::atomic<bool> s_gamma_changed;

// The automatic exposure. The GUI sets s_auto_exposure to start a search
// (only while os_auto_exposure is clear) and clears it to end one; the
// camera worker acknowledges the start in os_auto_exposure. Once the search
// has ended by itself the worker writes auto_exposure_outcome (an
// ExposureOutcome, or one of the codes below) and auto_exposure_found, then
// sets auto_exposure_ended. When the request is cleared it stops, puts back
// the exposure in force (s_integ_level) and clears os_auto_exposure.
extern std::atomic<bool> s_auto_exposure, os_auto_exposure;
extern std::atomic<bool> auto_exposure_ended;
extern std::atomic<int> auto_exposure_outcome;
extern std::atomic<double> auto_exposure_found; // seconds
// The exposures of the frames the search measured, summed: the least time
// it could have taken (seconds).
extern std::atomic<double> auto_exposure_waited;
// Outcomes of the worker's own beside the search's.
enum : int {
    kAutoExposureNoFrame = 100, // no frame at an exposure within its bound
    kAutoExposureFrozen = 101,  // the camera is paused: nothing to measure
    kAutoExposureChanged = 102, // the exposure or the gain was set meanwhile
};

// Stamp the information lines into frames.
extern std::atomic<bool> s_addinfo;
// Negative view; not kept across a restart.
extern std::atomic<bool> b_reversed;
// Percent of the frame's long side that stays visible.
extern std::atomic<double> i_mask_size;

// The display is switched off (DPMS "off"): the monitor sets it, the camera
// worker stops polling frames while it is set.
extern std::atomic<bool> saver_flag;

// The camera worker's doorbell. The worker blocks until the device has a
// frame or a request rings: a requester rings after writing its flag. A
// request written without a ring is still served, at the end of the
// worker's bounded wait.
void ring_camera_worker();
// A descriptor that polls readable while a ring is pending (-1 when none
// could be made: the waits then run to their bound), to be polled beside
// the device. Waiting on it does not take the ring.
int camera_request_fd();
// Takes the pending rings. The worker calls it just before it reads the
// flags, so a ring that comes later is for a request it may not have seen
// and wakes its next wait.
void take_camera_rings();
// Returns once a ring is pending (one not yet taken counts) or after
// timeout_ms.
void wait_for_camera_request(unsigned timeout_ms);
// TRUE while a thread sleeps in wait_for_camera_request (for the tests).
bool camera_worker_waiting();

// Resets the flags the start-up sequence clears before anything runs.
void reset_shared_flags();

// The shell's worker threads as the rest of the program sees them: whether
// each runs, and whether the camera opened. The threads themselves are
// started and joined by the shell (workers, startup); the capture code asks
// here whether anyone is left to serve its requests.
#pragma once

#include <atomic>
#include <glib.h>

// Whether the camera could be opened; written once by the camera worker.
extern std::atomic<bool> camera_worked;

// Thread handles (NULL while not running) and the terminate flags that
// destroy_app sets: the camera worker, the display-refresh worker and the
// USB presence worker.
extern GThread *CCD_comm_tag, *CLS_screen_tag, *USB_detect_tag;
extern std::atomic<bool> CCD_comm_terminated, CLS_screen_terminated, USB_detect_terminated;

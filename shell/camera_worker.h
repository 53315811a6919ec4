// The camera worker and the display-refresh worker.
//
// The camera worker owns the device: it polls frames, pauses and resumes the
// camera and applies exposure, gain and gamma as the GUI asks through the
// flags of shell/flags.h. The display-refresh worker puts the last picture
// into the camera area every 30 ms, over whatever the toolkit painted.
#pragma once

#include <atomic>
#include <glib.h>

// Whether the camera could be opened; written once by the camera worker.
extern std::atomic<bool> camera_worked;

// Thread handles (NULL while not running) and the terminate flags that
// destroy_app sets.
extern GThread *CCD_comm_tag, *CLS_screen_tag;
extern std::atomic<bool> CCD_comm_terminated, CLS_screen_terminated;

// Thread bodies; each returns NULL.
gpointer CCD_comm_thread(gpointer data);
gpointer CLS_screen_thread(gpointer data);

// The camera worker and the display-refresh worker.
//
// The camera worker owns the device: it polls frames, pauses and resumes the
// camera and applies exposure, gain and gamma as the GUI asks through the
// flags of shell/flags.h. The display-refresh worker puts the last picture
// into the camera area every 30 ms, over whatever the toolkit painted.
#pragma once

#include "shell/worker_handles.h"

#include <glib.h>

// Thread bodies; each returns NULL.
gpointer CCD_comm_thread(gpointer data);
gpointer CLS_screen_thread(gpointer data);

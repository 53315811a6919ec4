// One-touch automatic exposure: the AUTO key of the exposure entry's keypad.
// The camera worker searches (frames measured as the camera gives them); the
// GUI waits for it without blocking, with the watch cursor over the camera
// area, and applies the result through the exposure entry as a typed value.
#pragma once

#include <gtk/gtk.h>

// GUI thread: starts a search from the exposure in force.
void start_auto_exposure();
// GUI thread, toolkit lock held: ends a search under way, keeping the
// exposure it had, and waits (bounded, the lock released) until the camera
// worker has let go of it. What must not overlap it (freeze, capture,
// close) calls this first. Returns at once when none runs.
void end_auto_exposure();
bool auto_exposure_running();

// Hands the keypad its AUTO key and the camera area its cancelling touch.
void install_auto_exposure(GtkWidget *camera_area);

// Camera worker: serves the request, once a pass.
void serve_auto_exposure();
// Camera worker: TRUE while a live exposure under way should end for the
// search (a request not yet taken up or ended).
bool auto_exposure_request_pending();

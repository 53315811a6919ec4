// The one-second monitor on the GUI thread: the lights' automatic shut-off,
// the CPU temperature readout and the display power watch.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <string>

// The temperature line it refreshes while the About dialog is open.
#include "sysadmin/cpu_thermal.h"

// The monitor's timeout source; 0 while it is not installed.
extern guint dpms_monitor_tag;

// The timeout callback: one tick, holding the toolkit lock for all of it.
// Returns TRUE (keep running).
gboolean dpms_monitor_thread(gpointer data);

// The display power watch's reaction to the level read this tick: at a
// change to DPMS "off" every top-level window of the screen is hidden and
// frame polling stops; at any other change they are shown again, unraised,
// and polling resumes. The first level seen is taken as it is.
void follow_display_power_level(int level);

// The one-second monitor on the GUI thread: the lights' automatic shut-off,
// the CPU temperature readout and the display power watch.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <string>

// The CPU temperature label is to be kept up to date (while the system
// information dialog is open); that dialog's label, NULL while it is closed.
extern bool bCPUflag;
extern GtkWidget *lb_cpu_thermal;

// The monitor's timeout source; 0 while it is not installed.
extern guint dpms_monitor_tag;

// The timeout callback: one tick, holding the toolkit lock for all of it.
// Returns TRUE (keep running).
gboolean dpms_monitor_thread(gpointer data);

// Sets lb_cpu_thermal to the current temperature while bCPUflag is set.
void Show_CPU_thermal();

// The label text: "CPU thermal: %.1f °C" with the whole degrees of the
// thermal zone, 0 when the file is missing or holds no number.
std::string cpu_thermal_text();

// The display power watch's reaction to the level read this tick: at a
// change to DPMS "off" every top-level window of the screen is hidden and
// frame polling stops; at any other change they are shown again, unraised,
// and polling resumes. The first level seen is taken as it is.
void follow_display_power_level(int level);

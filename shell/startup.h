// Start-up and shutdown of the application.
#pragma once

#include <gtk/gtk.h>

extern const char *const kWebHeadingPath;

// Writes the 20-byte heading the web server shows above the image store.
void write_web_heading();

// Mask size in percent for the start-up choice (0 takes the custom value).
double mask_size_for_setting(int screensize, int custom_percent);

// Start-up's first part: display power saving off, the settings, the
// entries and the values derived from the settings.
void apply_start_settings();

// The deferred start-up, run once from the main loop (returns FALSE):
// apply_start_settings, then the workers and the one-second monitor.
gboolean init_status(gpointer data);
// The main loop's quit hook: stops the workers (returns TRUE).
gboolean destroy_app(gpointer data);

// Quits the main loop and keeps the window: the workers may still touch its
// widgets until destroy_app has joined them.
gboolean main_window_delete_cb(GtkWidget *widget, GdkEvent *event, gpointer data);

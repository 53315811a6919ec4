// Helpers for the in-process GUI tests.
#pragma once

#include <gtk/gtk.h>

// Runs the main loop until nothing is pending.
void process_pending_events();

// Sends a button event through the widget's signal handlers, as a touch
// on the widget would (GDK_BUTTON_PRESS or GDK_BUTTON_RELEASE).
gboolean send_button_event(GtkWidget *widget, GdkEventType type);
inline gboolean press(GtkWidget *widget) { return send_button_event(widget, GDK_BUTTON_PRESS); }
inline gboolean release(GtkWidget *widget) { return send_button_event(widget, GDK_BUTTON_RELEASE); }
// Press then release.
void touch(GtkWidget *widget);

// Moves the pointer to a screen position (real pointer, through the server).
void warp_pointer(int x, int y);

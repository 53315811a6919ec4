// The three light buttons of the main window: room light (btn_led), BG-LED
// (btn_bg_led) and white-light plate (btn_white_plate).
//
// A button is ACTIVE while its light is requested on; the PLC worker carries
// the request to the PLC. A light switched on by hand with its shut-off
// enabled counts down in auto_shutoff_timer (cabinet/auto_shutoff.h). While
// the picture is frozen the BG-LED cannot be switched by hand.
#pragma once

#include <gtk/gtk.h>

// "button-release-event" handlers of the three buttons; each returns TRUE.
gboolean led_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean bg_led_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean white_plate_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);

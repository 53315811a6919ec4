// The live exposure, gain and gamma entries, their arrows and the
// negative-view button.
#pragma once

#include <gtk/gtk.h>

void integ_exposure_changed(GtkEditable *editable, gpointer data);
void gain_changed(GtkEditable *editable, gpointer data);
void gamma_changed(GtkEditable *editable, gpointer data);

// data is the direction: +1 up, -1 down.
gboolean exp_updown_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean gain_updown_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean gamma_updown_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);

gboolean reverse_clicked(GtkWidget *widget);

// Text mode of the editing window.
#pragma once

#include <gtk/gtk.h>

void build_text_widgets(GtkWidget *layout);
void text_image_toggled(GtkToggleButton *toggle, gpointer data);
// The window is going: the overlay and the pointer grab go with it.
void text_window_closed();

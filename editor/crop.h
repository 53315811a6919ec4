// Crop mode of the editing window.
#pragma once

#include <gtk/gtk.h>

void build_crop_widgets(GtkWidget *layout);
void crop_image_toggled(GtkToggleButton *toggle, gpointer data);
// The window is going: the overlay and the pointer grab go with it.
void crop_window_closed();

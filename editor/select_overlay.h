// The pointer selection over the shown image: a window of its own above the
// editing window that takes the grabbed pointer, and for crop mode draws
// the dragged rectangle as a one-pixel frame, red or green.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

struct select_area_filter_data {
    GdkRectangle rect;       // the selection on the screen; x, y the press until the release
    GdkRectangle valid_rect; // the shown image on the screen
    GdkRectangle rect_image; // the selection from the shown image's top-left corner
    gboolean button_pressed;
    GtkWidget *window; // the overlay, or null
    gboolean aborted;
};

// A new overlay window, 10 x 10 at (-100, -100), shown.
GtkWidget *create_select_window();
gboolean transparent_expose(GtkWidget *widget, GdkEventExpose *event);
gboolean crop_sel_window_draw(GtkWidget *widget, GdkEventExpose *event);

// The shown image's area on the screen: the image widget's allocation
// offset by the editing window's origin.
GdkRectangle shown_image_screen_rect();
// Clears the record's selection (the window stays).
void clear_selection(select_area_filter_data *data);
// Grabs the pointer for the overlay with the crosshair: every press and
// motion goes to it until released.
bool grab_pointer_for(GtkWidget *overlay);
void release_pointer_grab();
// Destroys the record's overlay, if any, releasing the grab.
void destroy_overlay(select_area_filter_data *data);

// Whether a screen point lies inside the rectangle.
bool rect_contains(const GdkRectangle &r, double x, double y);

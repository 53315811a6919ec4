// Crop mode of the editing window: a rectangle dragged over the shown
// image, its frame red while it covers less than 256 x 256 pixels of the
// real image and green from there, cut out of the working copy in the
// image's own format.
//
// GUI thread only.
#pragma once

#include "editor/select_overlay.h"

#include <gtk/gtk.h>

extern select_area_filter_data crop_sel_data;
extern gboolean color_flag;  // FALSE: the frame is red; TRUE: green
extern gboolean crop_is_life; // the selection is large enough
extern GtkWidget *btn_crop_apply, *btn_crop_cancel;

extern const char *const kCropTooSmallMarkup;

// A selection of the shown image in real image pixels.
struct CropArea {
    int x, y, width, height;
};
// Maps a selection of shown pixels (from the shown image's corner) to the
// image's pixels, through the shown size.
CropArea map_crop_selection(const GdkRectangle &shown_selection, int image_width, int image_height, int shown_width,
                            int shown_height);
// Whether the frame of a selection covering that many image pixels is green.
bool crop_frame_green(int image_width, int image_height);

void build_crop_widgets(GtkWidget *layout);
void crop_image_toggled(GtkToggleButton *toggle, gpointer data);
gboolean crop_sel_button_press(GtkWidget *window, GdkEventButton *event, gpointer data);
gboolean crop_sel_motion_notify(GtkWidget *window, GdkEventMotion *event, gpointer data);
gboolean crop_sel_button_release(GtkWidget *window, GdkEventButton *event, gpointer data);
void crop_apply_clicked(GtkButton *button, gpointer data);
void crop_cancel_clicked(GtkButton *button, gpointer data);
// The window is going: the overlay and the pointer grab go with it.
void crop_window_closed();

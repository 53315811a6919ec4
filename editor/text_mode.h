// Text mode of the editing window: a touch on the shown image marks a
// point, apply draws the text there into the real image, and a row of six
// buttons changes its size, colour, wording or place, keeps it, or takes it
// back. Every text drawn is a step of the text history.
//
// GUI thread only.
#pragma once

#include "editor/select_overlay.h"

#include <gtk/gtk.h>

#include <string>

extern int text_fontsize;           // 48 at start, for the whole run
extern std::string text_fontsize_def; // "48": the size as the dialog shows it
extern std::string text_color;      // "red", or "#" and 12 hexadecimal digits
extern GtkWidget *lb_text, *lb_text_dot;
extern GtkWidget *btn_text_apply, *btn_text_cancel, *btn_text_move, *btn_text_change, *btn_text_font,
    *btn_text_color, *btn_text_cfmapply, *btn_text_cfmcancel;
extern select_area_filter_data text_sel_data;

// The message when a text cannot be drawn: the library's description.
extern const char *const kDrawTextFailedFormat;

// Creates the text widgets and the history buttons off the visible area.
void build_text_widgets(GtkWidget *layout);
void text_image_toggled(GtkToggleButton *toggle, gpointer data);
gboolean text_sel_button_press(GtkWidget *window, GdkEventButton *event, gpointer data);
gboolean text_sel_button_press2(GtkWidget *window, GdkEventButton *event, gpointer data);
void text_apply_clicked(GtkButton *button, gpointer data);
// Hides the text widgets and waits for a new point: mode 1 to place, 2 to move.
void text_cancel_redot_step(int mode);
// Makes the image before the current text the current image again.
void text_cancel_redo_step();
// Draws the text at the chosen point: a new history step, or the newest again.
void text_mapping_clicked(gboolean ifnew);
// The window is going: the overlay and the pointer grab go with it.
void text_window_closed();

// The horizontal offsets of the apply pair and of the six-button row for a
// point pos pixels from the shown image's left edge, keeping them inside
// the window.
void text_button_offsets(int pos, int *apply_offset, int *row_offset);

// Printing on the cabinet's thermal video printer: the main window's Print
// button, the capture preview's Print button, and the four calls of the
// printer's library with the operator's error dialog.
//
// Everything here runs on the GUI thread and blocks it while the library
// works; no connection to the printer is kept between prints.
#pragma once

#include "printing/raster.h"

#include <gtk/gtk.h>

// The number of the last job sent, for the whole run: raised before every
// send, so the first job is 1.
extern int idJob;

// Prints a raster of width x height bytes (rows packed, 0 black to 255
// white): identity, check, parameters, send, stopping at the first error,
// which the operator sees in the error dialog. TRUE when the library took
// the page.
bool p95dw_print_image(unsigned char *lpData, int width, int height);

// The modal error dialog naming the step, the code and the code's text;
// returns when the operator has pressed OK.
void p95dw_dialog(const char *func_name, unsigned long errCode, GtkMessageType type);
// The operator's text for a library code ("Unknown error." for a code the
// printer's documentation does not list).
const char *p95dw_error_text(unsigned long errCode);

// The picture scaled to the head width and `height` rows, of which only the
// rows the longest paper takes are made (a new pixbuf, or NULL when it
// cannot be had).
GdkPixbuf *scale_to_print_head(GdkPixbuf *picture, int height);
// The raster of a picture already at the head width.
PrintRaster print_raster_from_pixbuf(GdkPixbuf *scaled);

// "button-release-event" of the main window's Print button: prints the
// image being edited while the editing window is open, else the camera
// still, scaled in proportion to the head width, with the button
// shown pressed and the watch pointer meanwhile; a page taken by the
// printer is noted on the screen. Nothing is printed while the camera has
// no still. Returns TRUE.
gboolean print_clicked(GtkWidget *button, GdkEventButton *event, gpointer data);

// "clicked" of the capture preview's Print button: prints print_pixbuf
// stretched to the head width at its own height, then clears print_pixbuf
// (the picture stays the preview's). Returns TRUE. Reads neither event nor
// data: "clicked" passes only the button and its user data.
gboolean capture_print_clicked(GtkWidget *widget, GdkEvent *event, gpointer data);

// Makes the capture preview's Print button print (capture_print_clicked).
// Once, at start-up, before any capture.
void install_capture_print_handler();

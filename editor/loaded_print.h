// What the main window's Print prints while the editing window is open:
// the image being edited.
#pragma once

#include <gtk/gtk.h>

// TRUE while the editing window exists.
bool loaded_image_window_open();
// The current image as an RGBA pixbuf (a new reference), or NULL with the
// warning "Export image failed!\n" when its pixels cannot be had.
GdkPixbuf *loaded_image_print_picture();

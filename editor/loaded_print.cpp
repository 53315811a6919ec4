/*
 * Lets the main window print the picture being edited, converted from ld_image on request.
 */
#include "editor/loaded_print.h"

#include "editor/image_window.h"
#include "editor/loaded_image.h"

bool loaded_image_window_open() { return load_image_win != nullptr && ld_image != nullptr; }

GdkPixbuf *loaded_image_print_picture() { return image_to_pixbuf(ld_image); }

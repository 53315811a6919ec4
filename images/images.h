// The pictures built into the program, as pixbufs for the whole run.
#pragma once

#include <gtk/gtk.h>

// The two background halves of the main window, already as image widgets.
extern GtkWidget *left_bg_image, *right_bg_image;

// Main window buttons: normal / pressed (or switched on).
extern GdkPixbuf *size_image, *size_d_image;
extern GdkPixbuf *grid_image, *grid_d_image;
extern GdkPixbuf *capture_image, *capture_d_image;
extern GdkPixbuf *addinfo_image, *addinfo_d_image;
extern GdkPixbuf *title_image, *title_d_image;
extern GdkPixbuf *freeze_image, *freeze_d_image;
extern GdkPixbuf *load_image, *load_d_image;
extern GdkPixbuf *usbprint_image, *usbprint_d_image;
extern GdkPixbuf *sys_image, *sys_d_image;
extern GdkPixbuf *led_image, *led_d_image;
extern GdkPixbuf *bg_led_image, *bg_led_d_image;
extern GdkPixbuf *bg_led_image_disable, *bg_led_d_image_disable;
extern GdkPixbuf *white_plate_image, *white_plate_d_image;
extern GdkPixbuf *exposure_up_image, *exposure_up_d_image;
extern GdkPixbuf *exposure_down_image, *exposure_down_d_image;
extern GdkPixbuf *reverse_image, *reverse_d_image;

// Keyboard backdrop (800 x 436).
extern GdkPixbuf *key_bg_image;

// Status icons.
extern GdkPixbuf *usb_print_image, *usb_disk_image, *filter_image, *saturation_icon;

// Tool icons and tabs of the loaded-image window.
extern GdkPixbuf *img_invert_image, *img_dismiss, *img_flip, *img_flop, *img_crop, *img_text,
    *img_contrast, *img_clockwise, *img_cclockwise, *img_save;
extern GdkPixbuf *img_loadimg_open, *img_loadimg_close;

// Decoding needs no display: start it on a thread of its own before the
// toolkit is initialised, so the two overlap. Optional.
void start_decoding_images();

// Fills every global above from the compiled-in pixdata. Call once, after
// the toolkit is initialised and before the main window is built.
void initialize_images();

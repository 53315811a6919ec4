/*
 * Gives the shared widget pointers and picture records their storage; as globals without
 * initialisers they start zeroed, so the pointers are null until createMainWindow fills them.
 */
#include "shell/main_widgets.h"

GtkWidget *mainwin, *mainlayout;
GtkWidget *ccdimage;

GtkWidget *btn_size, *btn_grid, *btn_freeze, *btn_capture, *btn_addinfo, *btn_title,
    *btn_load_image, *btn_print, *btn_sys, *btn_reverse, *btn_led, *btn_bg_led,
    *btn_bg_led_disable, *btn_white_plate, *btn_exposure_up, *btn_exposure_down, *btn_gain_up,
    *btn_gain_down, *btn_gamma_up, *btn_gamma_down;

GtkWidget *en_exposure, *en_gain, *en_gamma;

GtkWidget *img_filter, *img_usb_print, *img_usb_disk, *img_saturation;

// Sixteen records serve twenty buttons, because the gain and gamma arrows reuse the exposure
// arrows' records.
MyButtonImages size_images, grid_images, capture_images, addinfo_images, title_images,
    freeze_images, load_images, print_images, sys_images, led_images, bg_led_images,
    bg_led_images_disable, white_plate_images, exposure_up_images, exposure_down_images,
    reverse_images;

// The main window's widgets and button pictures, for the subsystems whose
// handlers work on them. Defined here, filled by createMainWindow (the
// shell), valid for the whole run once it has run; null before.
#pragma once

#include "shell/image_button.h"

#include <gtk/gtk.h>

extern GtkWidget *mainwin, *mainlayout;
extern GtkWidget *ccdimage;

extern GtkWidget *btn_size, *btn_grid, *btn_freeze, *btn_capture, *btn_addinfo, *btn_title,
    *btn_load_image, *btn_print, *btn_sys, *btn_reverse, *btn_led, *btn_bg_led,
    *btn_bg_led_disable, *btn_white_plate, *btn_exposure_up, *btn_exposure_down, *btn_gain_up,
    *btn_gain_down, *btn_gamma_up, *btn_gamma_down;

extern GtkWidget *en_exposure, *en_gain, *en_gamma;

extern GtkWidget *img_filter, *img_usb_print, *img_usb_disk, *img_saturation;

extern MyButtonImages size_images, grid_images, capture_images, addinfo_images, title_images,
    freeze_images, load_images, print_images, sys_images, led_images, bg_led_images,
    bg_led_images_disable, white_plate_images, exposure_up_images, exposure_down_images,
    reverse_images;

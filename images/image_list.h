// Every picture built into the program: its global's name, size and whether
// it carries an alpha channel. The art generator draws from this list and the
// start-up code decodes from it, so a size lives in exactly one place.
//
// PIXBUF(name, width, height, has_alpha): kept as a GdkPixbuf for the run.
// WIDGET(name, width, height, has_alpha): turned into a GtkImage at once.
#pragma once

#define TAVO_BUILTIN_IMAGES(PIXBUF, WIDGET)      \
    WIDGET(left_bg_image, 175, 600, false)       \
    WIDGET(right_bg_image, 175, 600, false)      \
    PIXBUF(size_image, 70, 65, false)            \
    PIXBUF(size_d_image, 70, 65, false)          \
    PIXBUF(grid_image, 67, 66, false)            \
    PIXBUF(grid_d_image, 67, 66, false)          \
    PIXBUF(capture_image, 137, 65, false)        \
    PIXBUF(capture_d_image, 137, 65, false)      \
    PIXBUF(addinfo_image, 68, 65, false)         \
    PIXBUF(addinfo_d_image, 70, 65, false)       \
    PIXBUF(title_image, 69, 65, false)           \
    PIXBUF(title_d_image, 69, 65, false)         \
    PIXBUF(freeze_image, 137, 67, false)         \
    PIXBUF(freeze_d_image, 137, 67, false)       \
    PIXBUF(load_image, 137, 66, false)           \
    PIXBUF(load_d_image, 137, 66, false)         \
    PIXBUF(usbprint_image, 137, 67, false)       \
    PIXBUF(usbprint_d_image, 137, 67, false)     \
    PIXBUF(sys_image, 137, 65, false)            \
    PIXBUF(sys_d_image, 137, 65, false)          \
    PIXBUF(led_image, 134, 89, false)            \
    PIXBUF(led_d_image, 134, 89, false)          \
    PIXBUF(bg_led_image, 134, 99, false)         \
    PIXBUF(bg_led_d_image, 134, 99, false)       \
    PIXBUF(bg_led_image_disable, 134, 99, true)  \
    PIXBUF(bg_led_d_image_disable, 134, 99, true) \
    PIXBUF(white_plate_image, 134, 96, false)    \
    PIXBUF(white_plate_d_image, 134, 96, false)  \
    PIXBUF(exposure_up_image, 28, 52, false)     \
    PIXBUF(exposure_up_d_image, 28, 52, false)   \
    PIXBUF(exposure_down_image, 28, 52, false)   \
    PIXBUF(exposure_down_d_image, 28, 52, false) \
    PIXBUF(reverse_image, 137, 67, false)        \
    PIXBUF(reverse_d_image, 137, 67, false)      \
    PIXBUF(key_bg_image, 800, 436, true)         \
    PIXBUF(usb_print_image, 43, 39, false)       \
    PIXBUF(usb_disk_image, 47, 39, false)        \
    PIXBUF(filter_image, 44, 39, false)          \
    PIXBUF(saturation_icon, 44, 40, false)       \
    PIXBUF(img_invert_image, 32, 32, true)       \
    PIXBUF(img_dismiss, 32, 32, true)            \
    PIXBUF(img_flip, 32, 32, true)               \
    PIXBUF(img_flop, 32, 32, true)               \
    PIXBUF(img_crop, 32, 32, true)               \
    PIXBUF(img_text, 32, 32, true)               \
    PIXBUF(img_contrast, 32, 32, true)           \
    PIXBUF(img_clockwise, 32, 32, true)          \
    PIXBUF(img_cclockwise, 32, 32, true)         \
    PIXBUF(img_save, 32, 32, true)               \
    PIXBUF(img_loadimg_open, 69, 19, false)      \
    PIXBUF(img_loadimg_close, 69, 19, false)

// Image buttons: drawing areas that draw an up or a down picture.
//
// A button looks pressed (or switched on) exactly while its widget state is
// GTK_STATE_ACTIVE. Actions are connected to "button-release-event".
#pragma once

#include <gtk/gtk.h>

struct MyButtonImages {
    GtkWidget *up_image;   // GtkImage holding the normal picture
    GtkWidget *down_image; // GtkImage holding the pressed / switched-on picture
};

// Fills a record from two pixbufs (the record keeps its own image widgets).
void mj_btn_images_init(MyButtonImages *images, GdkPixbuf *up, GdkPixbuf *down);

GtkWidget *mj_img_btn_new(MyButtonImages *images);
// Press feedback: ACTIVE while the finger is down, NORMAL on release.
void mj_btn_attach_clicked_event(GtkWidget *widget);

gboolean button_expose_event_callback(GtkWidget *widget, GdkEventExpose *event, gpointer data);
gboolean mj_clicked_press_event_callback(GtkWidget *widget);
gboolean mj_clicked_release_event_callback(GtkWidget *widget);

// Switch-like buttons show on as ACTIVE and off as NORMAL.
void mj_btn_set_on(GtkWidget *widget, bool on);

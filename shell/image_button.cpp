/*
 * Draws buttons on plain drawing areas, with the widget state as the only record of which picture
 * shows. The press, release and switch functions change just that state, and the redraw that
 * follows lets the expose handler pick the picture. The image record is that handler's user data,
 * so it must be filled before a button is made and outlive it.
 */
#include "shell/image_button.h"

void mj_btn_images_init(MyButtonImages *images, GdkPixbuf *up, GdkPixbuf *down)
{
    // The image widgets are never packed anywhere; they only carry the
    // pixbufs, so keep them alive for the whole run.
    images->up_image = gtk_image_new_from_pixbuf(up);
    images->down_image = gtk_image_new_from_pixbuf(down);
    g_object_ref_sink(images->up_image);
    g_object_ref_sink(images->down_image);
}

GtkWidget *mj_img_btn_new(MyButtonImages *images)
{
    GdkPixbuf *up = gtk_image_get_pixbuf(GTK_IMAGE(images->up_image));
    GtkWidget *area = gtk_drawing_area_new();
    // The up picture alone sets the size, so a larger down picture can be cut off.
    gtk_widget_set_size_request(area, gdk_pixbuf_get_width(up), gdk_pixbuf_get_height(up));
    g_signal_connect(area, "expose-event", G_CALLBACK(button_expose_event_callback), images);
    // A drawing area does not select button events by itself; without these masks the handlers for
    // press and release would not run.
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    return area;
}

gboolean button_expose_event_callback(GtkWidget *widget, GdkEventExpose *event, gpointer data)
{
    auto *images = static_cast<MyButtonImages *>(data);
    GtkWidget *image =
        (gtk_widget_get_state(widget) == GTK_STATE_ACTIVE) ? images->down_image : images->up_image;
    GdkPixbuf *pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(image));
    GdkGC *gc = gdk_gc_new(widget->window);
    gdk_draw_pixbuf(widget->window, gc, pixbuf, 0, 0, 0, 0, -1, -1, GDK_RGB_DITHER_MAX, 0, 0);
    g_object_unref(gc);
    return TRUE;
}

gboolean mj_clicked_press_event_callback(GtkWidget *widget)
{
    gtk_widget_set_state(widget, GTK_STATE_ACTIVE);
    return FALSE;
}

gboolean mj_clicked_release_event_callback(GtkWidget *widget)
{
    gtk_widget_set_state(widget, GTK_STATE_NORMAL);
    // FALSE lets the event go on to a release action connected later, which then has the last word
    // on the state.
    return FALSE;
}

void mj_btn_attach_clicked_event(GtkWidget *widget)
{
    g_signal_connect(widget, "button-press-event", G_CALLBACK(mj_clicked_press_event_callback), nullptr);
    g_signal_connect(widget, "button-release-event", G_CALLBACK(mj_clicked_release_event_callback), nullptr);
}

void mj_btn_set_on(GtkWidget *widget, bool on)
{
    gtk_widget_set_state(widget, on ? GTK_STATE_ACTIVE : GTK_STATE_NORMAL);
}

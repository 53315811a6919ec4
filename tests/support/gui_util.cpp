#include "tests/support/gui_util.h"

void process_pending_events()
{
    gdk_flush();
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

gboolean send_button_event(GtkWidget *widget, GdkEventType type)
{
    GdkEvent *event = gdk_event_new(type);
    event->button.window = widget->window != nullptr ? GDK_WINDOW(g_object_ref(widget->window)) : nullptr;
    event->button.button = 1;
    event->button.time = GDK_CURRENT_TIME;
    gint x = 0, y = 0;
    gdk_display_get_pointer(gdk_display_get_default(), nullptr, &x, &y, nullptr);
    event->button.x_root = x;
    event->button.y_root = y;
    event->button.device = gdk_device_get_core_pointer();
    const char *signal = type == GDK_BUTTON_PRESS ? "button-press-event" : "button-release-event";
    gboolean handled = FALSE;
    g_signal_emit_by_name(widget, signal, event, &handled);
    gdk_event_free(event);
    return handled;
}

void touch(GtkWidget *widget)
{
    press(widget);
    release(widget);
}

void warp_pointer(int x, int y)
{
    GdkDisplay *display = gdk_display_get_default();
    gdk_display_warp_pointer(display, gdk_display_get_default_screen(display), x, y);
    gdk_display_sync(display);
}

/*
 * Makes the overlay window, finds where the shown image lies on the screen, and takes and gives
 * back the pointer grab. The overlay is created and shown first, since the grab needs its GDK
 * window; destroy_overlay undoes both. The callers keep the selection in a select_area_filter_data
 * record, which the functions here only clear or strip of its window.
 */
#include "editor/select_overlay.h"

#include "editor/image_window.h"

#include <cstdio>

namespace {

bool grabbed = false;

} // namespace

// Clears colour and alpha in the exposed region, leaving the box fully transparent. FALSE lets the
// remaining expose handling run.
gboolean transparent_expose(GtkWidget *widget, GdkEventExpose *event)
{
    cairo_t *cr = gdk_cairo_create(gtk_widget_get_window(widget));
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    gdk_cairo_region(cr, event->region);
    cairo_fill(cr);
    cairo_destroy(cr);
    return FALSE;
}

// Paints the box onto its parent. Once a GDK window is marked composited its content is kept off
// the screen, so the parent has to draw it.
gboolean crop_sel_window_draw(GtkWidget *widget, GdkEventExpose *event)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
    if (child == nullptr || !gtk_widget_get_realized(child))
        return FALSE;
    GtkAllocation a;
    gtk_widget_get_allocation(child, &a);
    cairo_t *cr = gdk_cairo_create(gtk_widget_get_window(widget));
    gdk_cairo_set_source_pixmap(cr, gtk_widget_get_window(child), a.x, a.y);
    // The two clips intersect: only the part of the box that is both exposed and inside its
    // allocation is painted.
    gdk_cairo_region(cr, event->region);
    cairo_clip(cr);
    cairo_rectangle(cr, a.x, a.y, a.width, a.height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, 1.0);
    cairo_destroy(cr);
    return FALSE;
}

GtkWidget *create_select_window()
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    GdkColor red;
    gdk_color_parse("red", &red);
    gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &red);
    gtk_widget_add_events(window, GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_POINTER_MOTION_MASK);

    GtkWidget *box = gtk_event_box_new();
    GdkScreen *screen = gtk_widget_get_screen(window);
    // The see-through box only works where a compositing manager blends it:
    // every X server offers the RGBA visual, but without a compositor its
    // pixels show as they are, black. There (the cabinet's kiosk session)
    // the box has no window of its own and the frame is the window's own
    // red or green, cut to a frame by its shape.
    GdkColormap *rgba = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_colormap(screen) : nullptr;
    if (rgba != nullptr) {
        // The colormap has to be set before show_all realizes the box, as a GDK window's visual is
        // fixed when it is created.
        gtk_widget_set_colormap(box, rgba);
        gtk_widget_set_app_paintable(box, TRUE);
        g_signal_connect(box, "expose-event", G_CALLBACK(transparent_expose), nullptr);
        // Connected after the default handler, so the window's background is painted first and the
        // box goes over it.
        g_signal_connect_after(window, "expose-event", G_CALLBACK(crop_sel_window_draw), nullptr);
    } else {
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    }
    gtk_container_add(GTK_CONTAINER(window), box);

    // Starts off the screen: the window can be shown, and so realized, before there is a rectangle
    // to frame.
    gtk_window_move(GTK_WINDOW(window), -100, -100);
    gtk_window_resize(GTK_WINDOW(window), 10, 10);
    gtk_widget_set_size_request(window, 1, 1);
    gtk_widget_show_all(window);
    // Possible only now, since the box has no GDK window until show_all has realized it.
    if (rgba != nullptr)
        gdk_window_set_composited(gtk_widget_get_window(box), TRUE);
    return window;
}

// An all-zero result means no image is shown; rect_contains then rejects every point, as no x is
// both >= 0 and < 0.
GdkRectangle shown_image_screen_rect()
{
    GdkRectangle r = {0, 0, 0, 0};
    if (s_image == nullptr || load_image_win == nullptr || !gtk_widget_get_realized(load_image_win))
        return r;
    GtkAllocation a;
    gtk_widget_get_allocation(s_image, &a);
    gint ox = 0, oy = 0;
    gdk_window_get_root_origin(gtk_widget_get_window(load_image_win), &ox, &oy);
    // The allocation counts from the window's corner: (20, 30) in a window at (100, 50) becomes
    // (120, 80).
    r.x = a.x + ox;
    r.y = a.y + oy;
    r.width = a.width;
    r.height = a.height;
    // The allocation lags a display change until the next layout pass; the
    // size shown is known already.
    const DisplayFit fit = shown_fit();
    // A fit without width keeps the allocated size; the corner comes from the allocation either
    // way.
    if (fit.width > 0) {
        r.width = fit.width;
        r.height = fit.height;
    }
    return r;
}

// valid_rect is left alone too: it describes the image, not the selection.
void clear_selection(select_area_filter_data *data)
{
    data->rect = GdkRectangle{0, 0, 0, 0};
    data->rect_image = GdkRectangle{0, 0, 0, 0};
    data->button_pressed = FALSE;
    data->aborted = FALSE;
}

bool grab_pointer_for(GtkWidget *overlay)
{
    GdkWindow *w = gtk_widget_get_window(overlay);
    if (w == nullptr)
        return false;
    GdkCursor *cross = gdk_cursor_new(GDK_CROSSHAIR);
    // With owner_events FALSE the events are reported to the overlay even over the program's other
    // windows. The null window leaves the pointer free to move outside the overlay.
    const GdkGrabStatus status = gdk_pointer_grab(
        w, FALSE, GdkEventMask(GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK), nullptr,
        cross, GDK_CURRENT_TIME);
    // The server keeps the cursor for as long as the grab uses it, so this reference can go at
    // once.
    gdk_cursor_unref(cross);
    grabbed = status == GDK_GRAB_SUCCESS;
    if (!grabbed)
        printf("Pointer grab refused (%d)\n", int(status));
    return grabbed;
}

void release_pointer_grab()
{
    gdk_pointer_ungrab(GDK_CURRENT_TIME);
    grabbed = false;
}

// The null window afterwards makes a second call do nothing.
void destroy_overlay(select_area_filter_data *data)
{
    if (data->window != nullptr) {
        release_pointer_grab();
        gtk_widget_destroy(data->window);
        data->window = nullptr;
    }
}

bool rect_contains(const GdkRectangle &r, double x, double y)
{
    // The right and bottom edges are outside: x 10 with width 5 takes 10 up to, but not including,
    // 15.
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

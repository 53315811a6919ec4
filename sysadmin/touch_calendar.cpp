#include "sysadmin/touch_calendar.h"

#include "shell/ui.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kArrows = 4;
// A day row holds its number and room for this many lines of (never
// given) detail text below it: a finger's height.
constexpr int kDetailRows = 2;
const char kArrowKey[] = "touch-calendar-arrow";
const char kBoxesKey[] = "touch-calendar-boxes";

// The calendar's arrows: the windows inside the heading's, left to right.
std::vector<GdkWindow *> calendar_arrows(GtkWidget *calendar)
{
    std::vector<GdkWindow *> arrows;
    GList *windows = gdk_window_get_children(calendar->window);
    for (GList *w = windows; w != nullptr; w = w->next) {
        auto *window = GDK_WINDOW(w->data);
        GList *inner = gdk_window_get_children(window);
        for (GList *a = inner; a != nullptr; a = a->next)
            arrows.push_back(GDK_WINDOW(a->data));
        g_list_free(inner);
    }
    g_list_free(windows);
    std::sort(arrows.begin(), arrows.end(), [](GdkWindow *a, GdkWindow *b) {
        int ax = 0, bx = 0;
        gdk_window_get_position(a, &ax, nullptr);
        gdk_window_get_position(b, &bx, nullptr);
        return ax < bx;
    });
    return arrows;
}

// The arrow window's place in the calendar's own window.
GdkRectangle arrow_place(GtkWidget *calendar, GdkWindow *arrow)
{
    GdkRectangle r = {0, 0, 0, 0};
    gdk_drawable_get_size(arrow, &r.width, &r.height);
    for (GdkWindow *w = arrow; w != nullptr && w != calendar->window; w = gdk_window_get_parent(w)) {
        int x = 0, y = 0;
        gdk_window_get_position(w, &x, &y);
        r.x += x;
        r.y += y;
    }
    return r;
}

gboolean hand_touch_to_arrow(GtkWidget *box, GdkEventButton *event, gpointer calendar)
{
    auto *arrow = static_cast<GdkWindow *>(g_object_get_data(G_OBJECT(box), kArrowKey));
    if (arrow == nullptr || !gtk_widget_is_sensitive(GTK_WIDGET(calendar)))
        return TRUE;
    GdkEvent *touch = gdk_event_copy(reinterpret_cast<GdkEvent *>(event));
    g_object_unref(touch->button.window);
    touch->button.window = GDK_WINDOW(g_object_ref(arrow));
    int width = 0, height = 0;
    gdk_drawable_get_size(arrow, &width, &height);
    touch->button.x = width / 2;
    touch->button.y = height / 2;
    gtk_widget_event(GTK_WIDGET(calendar), touch);
    gdk_event_free(touch);
    return TRUE;
}

// Each time the calendar is placed: each touch box centred on its arrow
// (the outer ones moved in to lie within the calendar).
void calendar_placed(GtkWidget *calendar, GtkAllocation *allocation, gpointer fixed)
{
    if (calendar->window == nullptr)
        return;
    const std::vector<GdkWindow *> arrows = calendar_arrows(calendar);
    auto *boxes = static_cast<std::vector<GtkWidget *> *>(g_object_get_data(G_OBJECT(calendar), kBoxesKey));
    for (size_t i = 0; i < boxes->size() && i < arrows.size(); ++i) {
        GtkWidget *box = (*boxes)[i];
        g_object_set_data(G_OBJECT(box), kArrowKey, arrows[i]);
        const GdkRectangle r = arrow_place(calendar, arrows[i]);
        // The calendar lies at (0, 0) of the fixed, its heading at the top:
        // a box may reach above it, into the room the window leaves there.
        // Within the calendar's width, so that the boxes never widen what
        // holds them.
        const int x = CLAMP(r.x + r.width / 2 - kTouchSide / 2, 0, MAX(allocation->width - kTouchSide, 0));
        const int y = r.y + r.height / 2 - kTouchSide / 2;
        int at_x = 0, at_y = 0;
        gtk_container_child_get(GTK_CONTAINER(fixed), box, "x", &at_x, "y", &at_y, nullptr);
        if (at_x != x || at_y != y)
            gtk_fixed_move(GTK_FIXED(fixed), box, x, y);
    }
}

void calendar_mapped(GtkWidget *calendar, gpointer fixed) { calendar_placed(calendar, &calendar->allocation, fixed); }

// The calendar spans the width it is given, as it would packed on its own.
void fixed_placed(GtkWidget *, GtkAllocation *allocation, gpointer calendar)
{
    gint width = -1, height = -1;
    gtk_widget_get_size_request(GTK_WIDGET(calendar), &width, &height);
    if (width != allocation->width)
        gtk_widget_set_size_request(GTK_WIDGET(calendar), allocation->width, height);
}

gchar *no_detail(GtkCalendar *, guint, guint, guint, gpointer) { return nullptr; }

void free_boxes(gpointer boxes) { delete static_cast<std::vector<GtkWidget *> *>(boxes); }

} // namespace

GtkWidget *touch_calendar_new(GtkWidget *calendar)
{
    gtk_calendar_set_detail_func(GTK_CALENDAR(calendar), no_detail, nullptr, nullptr);
    gtk_calendar_set_detail_height_rows(GTK_CALENDAR(calendar), kDetailRows);
    GtkWidget *fixed = gtk_fixed_new();
    gtk_fixed_put(GTK_FIXED(fixed), calendar, 0, 0);
    auto *boxes = new std::vector<GtkWidget *>;
    for (int i = 0; i < kArrows; ++i) {
        GtkWidget *box = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
        gtk_widget_set_size_request(box, kTouchSide, kTouchSide);
        g_signal_connect(box, "button-press-event", G_CALLBACK(hand_touch_to_arrow), calendar);
        g_signal_connect(box, "button-release-event", G_CALLBACK(hand_touch_to_arrow), calendar);
        // Put after the calendar, so its input window lies above the
        // calendar's.
        gtk_fixed_put(GTK_FIXED(fixed), box, 0, 0);
        boxes->push_back(box);
    }
    g_object_set_data_full(G_OBJECT(calendar), kBoxesKey, boxes, free_boxes);
    g_signal_connect_after(calendar, "size-allocate", G_CALLBACK(calendar_placed), fixed);
    // The first placing comes before the calendar has its windows.
    g_signal_connect_after(calendar, "map", G_CALLBACK(calendar_mapped), fixed);
    g_signal_connect(fixed, "size-allocate", G_CALLBACK(fixed_placed), calendar);
    return fixed;
}

// The touch box around a control smaller than a finger: its size, where the
// control is drawn in it, and what a touch on it does to the control.
#include "shell/ui.h"
#include "tests/support/gui_util.h"

#include <gtest/gtest.h>

namespace {

gboolean count_event(GtkWidget *, GdkEventButton *, gpointer count)
{
    ++*static_cast<int *>(count);
    return TRUE;
}

// Counts and lets the button's own handling go on.
gboolean count_and_pass(GtkWidget *, GdkEventButton *, gpointer count)
{
    ++*static_cast<int *>(count);
    return FALSE;
}

void count_click(GtkButton *, gpointer count) { ++*static_cast<int *>(count); }

// A press at (5, 5) of the box, then a release at (x, y) of it.
void touch_box_at(GtkWidget *box, double x, double y)
{
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        const bool press = type == GDK_BUTTON_PRESS;
        GdkEventButton event = {};
        event.type = type;
        event.window = box->window;
        event.button = 1;
        event.x = press ? 5 : x;
        event.y = press ? 5 : y;
        gboolean handled = FALSE;
        g_signal_emit_by_name(box, type == GDK_BUTTON_PRESS ? "button-press-event" : "button-release-event", &event,
                              &handled);
    }
}

struct Shown {
    GtkWidget *window, *box, *control;
};

Shown show_in_box(GtkWidget *control, float xalign, float yalign)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *fixed = gtk_fixed_new();
    GtkWidget *box = touch_box_new(control, xalign, yalign);
    gtk_fixed_put(GTK_FIXED(fixed), box, 10, 20);
    gtk_container_add(GTK_CONTAINER(window), fixed);
    gtk_widget_show_all(window);
    process_pending_events();
    return {window, box, control};
}

TEST(TouchBox, AFingerSizedAreaWithTheControlDrawnAtItsSide)
{
    struct Case {
        float xalign, yalign;
        int control_x, control_y; // in the fixed, the box at (10, 20)
    };
    const Case cases[] = {{0, 0, 10, 20}, {1, 0.5, 10 + 12, 20 + 4}, {0.5, 1, 10 + 6, 20 + 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xalign);
        GtkWidget *area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, 28, 32);
        const Shown s = show_in_box(area, c.xalign, c.yalign);
        EXPECT_EQ(s.box->allocation.width, 40);
        EXPECT_EQ(s.box->allocation.height, 40);
        EXPECT_EQ(area->allocation.width, 28);
        EXPECT_EQ(area->allocation.height, 32);
        EXPECT_EQ(area->allocation.x, c.control_x);
        EXPECT_EQ(area->allocation.y, c.control_y);
        gtk_widget_destroy(s.window);
    }
    // A control larger than a finger keeps its size, and so does the box.
    GtkWidget *large = gtk_drawing_area_new();
    gtk_widget_set_size_request(large, 60, 50);
    const Shown s = show_in_box(large, 0, 0);
    EXPECT_EQ(s.box->allocation.width, 60);
    EXPECT_EQ(s.box->allocation.height, 50);
    gtk_widget_destroy(s.window);
}

TEST(TouchBox, TouchesReachTheControlWhereverTheyLandInTheBox)
{
    struct Case {
        const char *what;
        bool button, sensitive;
        double x, y; // of the release, in the box
        int presses, releases, clicks;
    };
    const Case cases[] = {
        {"drawn button, on its margin", false, true, 2, 2, 1, 1, 0},
        {"button, on its margin", true, true, 38, 38, 1, 1, 1},
        {"button, slid off the box", true, true, 45, 10, 1, 1, 0},
        {"insensitive button", true, false, 20, 20, 0, 0, 0},
        {"insensitive drawn button", false, false, 20, 20, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GtkWidget *control = c.button ? gtk_button_new() : gtk_drawing_area_new();
        gtk_widget_set_size_request(control, 20, 20);
        int presses = 0, releases = 0, clicks = 0;
        // A button's own handlers must run too: count without stopping them.
        GCallback count = c.button ? G_CALLBACK(count_and_pass) : G_CALLBACK(count_event);
        g_signal_connect(control, "button-press-event", count, &presses);
        g_signal_connect(control, "button-release-event", count, &releases);
        if (c.button)
            g_signal_connect(control, "clicked", G_CALLBACK(count_click), &clicks);
        const Shown s = show_in_box(control, 0.5, 0.5);
        gtk_widget_set_sensitive(control, c.sensitive);
        touch_box_at(s.box, c.x, c.y);
        gtk_widget_destroy(s.window);
        EXPECT_EQ(presses, c.presses);
        EXPECT_EQ(releases, c.releases);
        EXPECT_EQ(clicks, c.clicks);
    }
}

} // namespace

// For tests of work run through run_long_work: a window beside the one
// under test that counts the touches reaching it, and a timer that counts
// its runs while the long work goes on and touches that window once then.
// Header only: its users link the shell's base already.
#pragma once

#include "shell/ui.h"
#include "tests/support/gui_util.h"

#include <gtk/gtk.h>

// A touch as the X server hands it in, through the event queue.
inline void put_release(GtkWidget *target)
{
    GdkEvent *event = gdk_event_new(GDK_BUTTON_RELEASE);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target)));
    event->button.button = 1;
    event->button.x = event->button.y = 10;
    event->button.time = GDK_CURRENT_TIME;
    event->button.device = gdk_device_get_core_pointer();
    gdk_event_put(event);
    gdk_event_free(event);
}

struct LongWorkWatch {
    GtkWidget *window = nullptr, *box = nullptr;
    int releases = 0;          // touches that reached the window
    int ticks_during_work = 0; // timer runs while long work ran
    bool touched = false;      // the touch during the work was put
    guint timer = 0;

    LongWorkWatch()
    {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        box = gtk_event_box_new();
        gtk_widget_set_size_request(box, 100, 100);
        gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
        g_signal_connect(box, "button-release-event", G_CALLBACK(+[](GtkWidget *, GdkEventButton *, gpointer data) {
                             ++static_cast<LongWorkWatch *>(data)->releases;
                             return TRUE;
                         }),
                         this);
        gtk_container_add(GTK_CONTAINER(window), box);
        gtk_widget_show_all(window);
        process_pending_events();
        timer = g_timeout_add(10, +[](gpointer data) {
            auto *w = static_cast<LongWorkWatch *>(data);
            if (long_work_running()) {
                ++w->ticks_during_work;
                if (!w->touched)
                    put_release(w->box);
                w->touched = true;
            }
            return gboolean(TRUE);
        }, this);
    }
    ~LongWorkWatch()
    {
        g_source_remove(timer);
        gtk_widget_destroy(window);
    }
    LongWorkWatch(const LongWorkWatch &) = delete;
    LongWorkWatch &operator=(const LongWorkWatch &) = delete;
};

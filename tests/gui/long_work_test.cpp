// Work of more than a second run off the GUI thread: meanwhile the GUI
// thread's loop goes on (timers, redraws) with the toolkit lock let go, and
// touches meant for the windows beneath are dropped, not kept for later.
#include <gtest/gtest.h>

#include "shell/ui.h"
#include "tests/support/gui_util.h"
#include "tests/support/long_work_watch.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Seen {
    std::atomic<int> ticks{0};
    std::atomic<int> releases{0};
    std::atomic<bool> touched{false};
    GtkWidget *target = nullptr;
};

gboolean on_release(GtkWidget *, GdkEventButton *, gpointer data)
{
    ++static_cast<Seen *>(data)->releases;
    return TRUE;
}

gboolean tick(gpointer data)
{
    ++static_cast<Seen *>(data)->ticks;
    return TRUE;
}

gboolean touch_once(gpointer data)
{
    auto *seen = static_cast<Seen *>(data);
    put_release(seen->target);
    seen->touched = true;
    return FALSE;
}

TEST(LongWork, TheLoopGoesOnAndTouchesAreDropped)
{
    Seen seen;
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *box = gtk_event_box_new();
    gtk_widget_set_size_request(box, 100, 100);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(box, "button-release-event", G_CALLBACK(on_release), &seen);
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    process_pending_events();
    seen.target = box;

    const guint ticker = g_timeout_add(10, tick, &seen);
    const guint toucher = g_timeout_add(50, touch_once, &seen);
    std::atomic<bool> off_gui_thread{false};
    bool saw_the_loop = false;
    const std::thread::id gui = std::this_thread::get_id();
    run_long_work([&] {
        off_gui_thread = std::this_thread::get_id() != gui;
        // The touch is queued and the timer has run several times: the
        // loop went on. A little more for the touch to be dispatched.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(seen.touched && seen.ticks >= 10) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saw_the_loop = seen.touched && seen.ticks >= 10;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    g_source_remove(ticker);
    if (!seen.touched)
        g_source_remove(toucher);
    process_pending_events();
    EXPECT_TRUE(off_gui_thread);
    EXPECT_TRUE(saw_the_loop) << seen.ticks << " ticks";
    EXPECT_EQ(seen.releases, 0) << "a touch during the work reached the window";
    EXPECT_FALSE(long_work_running());

    // After it the window takes touches again.
    put_release(box);
    process_pending_events();
    EXPECT_EQ(seen.releases, 1);
    gtk_widget_destroy(window);
}

} // namespace

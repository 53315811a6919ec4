#include "shell/workers.h"

#include "shell/flags.h"

#include <gdk/gdk.h>

GThread *start_worker(const char *name, GThreadFunc body)
{
    GError *error = nullptr;
    GThread *thread = g_thread_try_new(name, body, nullptr, &error);
    if (thread == nullptr) {
        g_warning("cannot start %s: %s", name, error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
    }
    return thread;
}

void stop_worker(GThread *&tag, std::atomic<bool> &terminated)
{
    if (tag == nullptr)
        return;
    terminated = true;
    // The camera worker sleeps until rung; the others look at their flag
    // by themselves.
    ring_camera_worker();
    gdk_threads_leave();
    g_thread_join(tag);
    gdk_threads_enter();
    tag = nullptr;
}

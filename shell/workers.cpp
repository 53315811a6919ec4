#include "shell/workers.h"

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
    gdk_threads_leave();
    g_thread_join(tag);
    gdk_threads_enter();
    tag = nullptr;
}

// Stopping a worker while the toolkit lock is held must not deadlock on a
// worker that is itself waiting for the lock.
#include "shell/workers.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<bool> g_terminated{false};
std::atomic<bool> g_waiting_for_lock{false};

gpointer widget_touching_worker(gpointer)
{
    while (!g_terminated) {
        g_waiting_for_lock = true;
        gdk_threads_enter();
        g_waiting_for_lock = false;
        gdk_threads_leave();
        g_usleep(1000);
    }
    return nullptr;
}

void init_toolkit_lock()
{
    static bool initialised = false;
    if (!initialised) {
        gdk_threads_init();
        initialised = true;
    }
}

gpointer quiet_worker(gpointer)
{
    while (!g_terminated)
        g_usleep(1000);
    return nullptr;
}

} // namespace

TEST(Workers, StopReleasesTheToolkitLockAroundTheJoin)
{
    init_toolkit_lock();
    g_terminated = false;
    gdk_threads_enter();
    GThread *tag = start_worker("test-worker", widget_touching_worker);
    ASSERT_NE(tag, nullptr);
    // Hold the lock until the worker is blocked on it, as at shutdown.
    while (!g_waiting_for_lock)
        g_usleep(100);
    stop_worker(tag, g_terminated);
    EXPECT_EQ(tag, nullptr);
    EXPECT_TRUE(g_terminated);
    gdk_threads_leave();
}

TEST(Workers, StoppingANeverStartedWorkerDoesNothing)
{
    std::atomic<bool> terminated{false};
    GThread *tag = nullptr;
    stop_worker(tag, terminated);
    EXPECT_FALSE(terminated);
}

TEST(Workers, StopEndsAWorkerThatNeverTakesTheLock)
{
    init_toolkit_lock();
    g_terminated = false;
    gdk_threads_enter();
    GThread *tag = start_worker("quiet-worker", quiet_worker);
    stop_worker(tag, g_terminated);
    gdk_threads_leave();
    EXPECT_EQ(tag, nullptr);
}

// The toolkit for worker tests that show and hide widgets: initialised once
// with thread support, on the display the test command provides (Xvfb).
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <mutex>

// The toolkit lock as a plain mutex. GLib's own is a futex the race
// detector cannot see, so every widget the workers touch under the lock
// would look unguarded to it; the lock's meaning is the same.
inline std::mutex toolkit_lock;
inline void toolkit_lock_enter() { toolkit_lock.lock(); }
inline void toolkit_lock_leave() { toolkit_lock.unlock(); }

class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        gdk_threads_set_lock_functions(G_CALLBACK(toolkit_lock_enter), G_CALLBACK(toolkit_lock_leave));
        gdk_threads_init();
        int argc = 0;
        char **argv = nullptr;
        ASSERT_TRUE(gtk_init_check(&argc, &argv))
            << "no X display: these tests need DISPLAY (CTest runs them on an Xvfb of their own: tavo_test DISPLAY)";
    }
};

// The sanitizer builds. The toolkit's font stack (fontconfig) keeps caches
// for the life of the process, and pango initialises it on a thread of its
// own with atomics the race detector cannot see; neither is ours to fix.
// Defined here, so this header is included by one file per test program.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libfontconfig.so\n";
}

// Registers the environment; call from one namespace-scope initialiser per
// test program.
inline ::testing::Environment *add_toolkit_environment()
{
    return ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);
}

// Entry point of the in-process GUI tests: the toolkit is initialised once
// with thread support, on the display the test command started (Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    gdk_threads_init();
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no X display: the GUI tests need DISPLAY (scripts/test starts Xvfb)\n");
        return 1;
    }
    // The test thread is the GUI thread: it holds the toolkit lock, as the
    // real main thread does while it dispatches events (GTK's own event
    // functions assume the lock is held and release it around their waits).
    gdk_threads_enter();
    const int result = RUN_ALL_TESTS();
    gdk_threads_leave();
    return result;
}

// Entry point of the in-process GUI tests: the toolkit is initialised once
// with thread support, on the display the test command started (Xvfb).
#include "tests/support/skip_report.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    install_skip_report();
    gdk_threads_init();
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "no X display: the GUI tests need DISPLAY (CTest runs them on an Xvfb of their own)\n");
        return 1;
    }
    // The test thread is the GUI thread: it holds the toolkit lock, as the
    // real main thread does while it dispatches events (GTK's own event
    // functions assume the lock is held and release it around their waits).
    gdk_threads_enter();
    const int result = RUN_ALL_TESTS();
    gdk_threads_leave();
    return exit_status_with_skips(result);
}

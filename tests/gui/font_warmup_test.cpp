// The font thread of the start-up: the face it loads is the entries' own, for
// the resolution and rendering options the toolkit gives this screen, and the
// main thread takes its font map over.
#include "shell/font_warmup.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <sched.h>
#include <unistd.h>

#include <set>
#include <string>

namespace {

TEST(FontWarmup, FaceNamedByTheResourceFile)
{
    TempRoot root;
    const struct {
        const char *text;
        const char *face;
    } cases[] = {
        {"gtk-font-name = \"Sans Bold 10\"\n", "Sans Bold 10"},
        {"style \"x\" { font_name = \"Serif 9\" }\n  gtk-font-name=\"Mono 8\"\n", "Mono 8"},
        {"# gtk-font-name = \"Sans 12\"\n", ""},
        {"gtk-font-name = Sans\n", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        root.write("/gtkrc", c.text);
        EXPECT_EQ(rc_font_name(root.path("/gtkrc")), c.face);
    }
    EXPECT_EQ(rc_font_name(root.path("/missing")), "");
}

// The program's own resource file, in the working folder as at start.
TEST(FontWarmup, TheEntriesFaceIsReadyForThisScreen)
{
    cpu_set_t usable;
    if (sched_getaffinity(0, sizeof usable, &usable) == 0 && CPU_COUNT(&usable) < 2)
        GTEST_SKIP() << "one processor: the font thread is not started there";
    gtk_rc_parse("gtkrc");
    start_font_warmup("gtkrc");
    font_warmup_screen_ready();
    ASSERT_TRUE(adopt_warm_fonts(10000));
    // Drift in the toolkit's defaults (resolution steps, rendering options)
    // would leave the face loaded for a screen that is not this one.
    EXPECT_TRUE(warm_fonts_match_screen());

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    gtk_widget_ensure_style(entry);
    EXPECT_EQ(pango_context_get_font_map(gtk_widget_get_pango_context(entry)), pango_cairo_font_map_get_default());
    // The thread loads the settings' face; it must be the entries' own.
    gchar *face = pango_font_description_to_string(gtk_widget_get_style(entry)->font_desc);
    EXPECT_EQ(rc_font_name("gtkrc"), face);
    g_free(face);
    gtk_widget_destroy(window);
}

// The ids of this process's threads.
std::set<std::string> thread_ids()
{
    std::set<std::string> ids;
    if (GDir *tasks = g_dir_open("/proc/self/task", 0, nullptr)) {
        while (const gchar *tid = g_dir_read_name(tasks))
            ids.insert(tid);
        g_dir_close(tasks);
    }
    return ids;
}

TEST(FontWarmupDeathTest, ALateThreadIsLeftToFinishAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends only once the font thread (and any thread it started,
    // each listed while the font thread still runs) has ended, having
    // dropped the map it built: a crash there, or a thread that never ends,
    // fails the test, however slow the thread is.
    EXPECT_EXIT(
        {
            const std::set<std::string> before = thread_ids();
            start_font_warmup("gtkrc");
            const bool adopted = adopt_warm_fonts(0);
            int waited_ms = 0;
            while (thread_ids() != before && waited_ms < 20000) {
                g_usleep(10 * 1000);
                waited_ms += 10;
            }
            _exit(adopted ? 1 : thread_ids() != before ? 2 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// On one processor the thread would only slow the start: it is not
// started, and the main thread builds its own font map.
TEST(FontWarmupDeathTest, NoThreadOnASingleProcessor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0)
                _exit(2);
            start_font_warmup("gtkrc");
            font_warmup_screen_ready();
            _exit(adopt_warm_fonts(5000) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

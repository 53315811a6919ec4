// The default settings window in the program's own look (its gtkrc, which
// the other settings window tests leave out): every value shows whole in
// its entry, and the window lies on the screen.
#include "settings/default_window.h"
// Before the camera's header, whose Xlib macros clash with it.
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "shell/flags.h"
#include "tests/support/gui_util.h"
#include "tests/support/temp_root.h"

#include <string>

namespace {

// The longest values of every numeric entry (exposure 30.000 s among
// them), line 3 the remembered exposure.
const char kLongestValues[] = "1,0,1\n1,0\n0,30.000,30.000\n0,255,255\n0,24,24\n0.05\n1,50\n1,60\n1,60\n1,60\n"
                              "1,60\n0,50\nXELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";

// The text wholly inside the entry's window: neither scrolled off at the
// left nor running past the right.
std::string cut_text(GtkWidget *entry)
{
    int x = 0, y = 0, width = 0, height = 0;
    gtk_entry_get_layout_offsets(GTK_ENTRY(entry), &x, &y);
    pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(entry)), &width, &height);
    GtkAllocation a;
    gtk_widget_get_allocation(entry, &a);
    if (x >= 0 && x + width <= a.width)
        return "";
    return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) + " at " + std::to_string(x) + " + " +
           std::to_string(width) + " in " + std::to_string(a.width);
}

} // namespace

TEST(SettingsWindowFit, EveryValueShowsWholeInTheProgramsLook)
{
    gtk_rc_parse(TAVO_GTKRC_PATH);
    TempRoot root;
    root.write("/etc/tavo.conf", kLongestValues);
    read_default();
    s_integ_level = 30.0;
    bool checked = false;
    const guint source = gdk_threads_add_timeout(
        20,
        [](gpointer data) -> gboolean {
            GtkWidget *dialog = def_set.dialog;
            if (dialog == nullptr || !gtk_widget_get_mapped(dialog))
                return TRUE;
            process_pending_events();
            for (GtkWidget *entry : {def_set.en_def_exposure, def_set.en_def_exp_interval, def_set.en_def_gain,
                                     def_set.en_def_gamma, def_set.en_def_roomlight, def_set.en_def_bgled,
                                     def_set.en_def_whitelight})
                EXPECT_EQ(cut_text(entry), "") << "a value is cut";
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(def_set.en_def_exposure)), "30.000");
            EXPECT_EQ(off_screen_parts(dialog), "");
            *static_cast<bool *>(data) = true;
            gtk_button_clicked(GTK_BUTTON(def_set.cancel_button));
            return FALSE;
        },
        &checked);
    run_default_set();
    if (!checked)
        g_source_remove(source);
    EXPECT_TRUE(checked) << "the window never showed";
}

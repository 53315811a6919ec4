// A settings file that cannot be stored, as the program's start-up hooks
// report it.
#include "settings/settings.h"
#include "shell/startup.h"
#include "tests/support/gui_util.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The shown red messages that speak of the settings.
int shown_settings_messages()
{
    int count = 0;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr; w = w->next) {
        GtkWidget *window = GTK_WIDGET(w->data);
        if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_get_visible(window))
            continue;
        gchar *markup = nullptr;
        g_object_get(window, "text", &markup, nullptr);
        if (markup != nullptr && std::string(markup).find("The settings could not be saved") != std::string::npos)
            ++count;
        g_free(markup);
    }
    g_list_free(windows);
    return count;
}

} // namespace

TEST(SettingsNotStored, OperatorIsToldOnceARun)
{
    TempRoot root;
    install_subsystem_hooks();
    // No folder for the file: every write fails.
    ASSERT_EQ(std::system(("rm -rf '" + root.path("/etc") + "'").c_str()), 0);

    write_default();
    process_pending_events();
    const std::string first =
        "<span foreground=\"white\">The settings could not be saved (No such file or directory).\n"
        "Changes apply only until the program ends.</span>";
    GtkWidget *dialog = find_shown_dialog(first);
    ASSERT_NE(dialog, nullptr);

    // Not waited for: the write has returned with the message up.
    write_default();
    process_pending_events();
    EXPECT_EQ(shown_settings_messages(), 1);

    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    process_pending_events();
    write_default();
    process_pending_events();
    EXPECT_EQ(shown_settings_messages(), 0);
    settings_not_stored_handler = nullptr;
}

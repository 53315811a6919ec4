/*
 * A failed store becomes a red dialog here: both functions put the escaped reason into one markup
 * text, and only the one that does not wait checks and sets the once-a-run flag.
 */
#include "shell/settings_warning.h"

#include "shell/ui.h"

#include <gtk/gtk.h>

namespace {

const char kNotStoredFormat[] = "<span foreground=\"white\">The settings could not be saved (%s).\n"
                                "Changes apply only until the program ends.</span>";

bool reported = false;

} // namespace

void report_settings_not_stored(const char *reason)
{
    if (reported)
        return;
    reported = true;
    GtkWidget *dialog = new_red_message(GTK_BUTTONS_OK, escaped_markup(kNotStoredFormat, reason).c_str());
    // Nothing waits for the answer, so the response itself destroys the dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
}

void run_settings_not_stored_message(const char *reason)
{
    run_red_message(GTK_BUTTONS_OK, escaped_markup(kNotStoredFormat, reason).c_str());
}

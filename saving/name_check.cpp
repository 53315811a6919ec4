/*
 * Recounts a name entry as it changes, swaps a rejected last character, and raises a non-blocking
 * warning when a name is refused.
 */
#include "saving/name_check.h"

#include "saving/file_naming.h"
#include "saving/keyboard.h"
#include "shell/ui.h"

void show_rejected_name_warning()
{
    GtkWidget *dialog = new_red_message(GTK_BUTTONS_OK, kRejectedCharMarkup);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show_all(dialog);
}

void check_typed_name(GtkEntry *entry)
{
    // A copy, because the replacement edits it and the entry owns the string it returns.
    std::string text = gtk_entry_get_text(entry);
    InputCharLen = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
    if (!replace_rejected_last_char(text))
        return;
    gtk_entry_set_text(entry, text.c_str());
    show_rejected_name_warning();
}

bool accept_name(const std::string &name)
{
    if (is_one_name(name))
        return true;
    show_rejected_name_warning();
    return false;
}

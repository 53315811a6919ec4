#include "sysadmin/access_code.h"

#include "shell/ui.h"

const char *const kPasswordEmptyMarkup = "<span foreground=\"white\">\tPassword is empty !\t\t</span>";
const char *const kPasswordWrongMarkup = "<span foreground=\"white\">\tPassword is wrong !\t\t</span>";

namespace {

const char kMaintenanceBackground[] = "#00BBBB";

} // namespace

AccessVerdict access_code_verdict(const std::string &typed, const std::string &code)
{
    // Tested before the comparison, so an empty text gives empty and never right, even against an
    // empty code.
    if (typed.empty())
        return AccessVerdict::empty;
    return typed == code ? AccessVerdict::right : AccessVerdict::wrong;
}

AccessVerdict run_access_code_dialog(GtkWidget **entry, const std::string &code, GCallback on_release,
                                     gpointer release_data)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons("Password", nullptr, GTK_DIALOG_MODAL, GTK_STOCK_APPLY,
                                                    GTK_RESPONSE_ACCEPT, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
    // 250 x 100 as a start, not a limit: the label and the entry take more
    // than 250 pixels, and a request of the window would cut the entry.
    gtk_window_set_default_size(GTK_WINDOW(dialog), 250, 100);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(dialog, kMaintenanceBackground);

    GtkWidget *row = gtk_hbox_new(FALSE, 10);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new("Please input password"), FALSE, FALSE, 0);
    *entry = gtk_entry_new();
    gtk_widget_set_size_request(*entry, 80, 25);
    gtk_entry_set_visibility(GTK_ENTRY(*entry), FALSE);
    // Typed on the keypad or the keyboard window only.
    gtk_editable_set_editable(GTK_EDITABLE(*entry), FALSE);
    g_signal_connect(*entry, "button-release-event", on_release, release_data);
    gtk_box_pack_start(GTK_BOX(row), *entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), row, FALSE, FALSE, 10);

    gtk_widget_show_all(dialog);
    AccessVerdict verdict = AccessVerdict::cancelled;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT)
        verdict = access_code_verdict(gtk_entry_get_text(GTK_ENTRY(*entry)), code);
    // The code is not kept anywhere once the dialog is gone.
    gtk_widget_destroy(dialog);
    *entry = nullptr;
    if (verdict == AccessVerdict::empty)
        run_red_message(GTK_BUTTONS_OK, kPasswordEmptyMarkup);
    else if (verdict == AccessVerdict::wrong)
        run_red_message(GTK_BUTTONS_OK, kPasswordWrongMarkup);
    return verdict;
}

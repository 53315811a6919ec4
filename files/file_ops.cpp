#include "files/file_ops.h"

#include "files/file_list.h"
#include "files/store_removal.h"
#include "files/system_window.h"
#include "files/usb_copy.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kDeleteQuestion[] = "<span font_desc=\"Sans 12\" foreground=\"white\">Are you sure to delete %d file%s ?</span>";
const char kDeleteAllQuestion[] =
    "<span font_desc=\"Sans 12\" foreground=\"white\">Are you sure to delete ALL files ?</span>";
const char kInsertUsbDisk[] = "<span font_desc=\"Sans 12\" foreground=\"white\">Please insert USB disk !</span>";
const char kInsufficientMemory[] = "<span font_desc=\"Sans 12\">Insufficient memory on USB drive !</span>";
const char kTickFirst[] = "<span font_desc=\"Sans 12\" foreground=\"white\">Please tick the files first.</span>";
const char kFilesCopied[] = "<span font_desc=\"Sans 12\">%d file%s copied to USB disk.</span>";
const char kReplaceQuestion[] = "<span foreground=\"white\">The file name %s already exists in USB disk!\n"
                                "Are you sure you want to replace it ?</span>";

// A red Yes / No question whose default is No: a stray touch on the
// default must not delete anything.
bool confirmed(const std::string &markup)
{
    GtkWidget *dialog = new_red_message(GTK_BUTTONS_YES_NO, markup.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Only an explicit Yes counts; closing the dialog in another way gives a different response
    // and so means no.
    return response == GTK_RESPONSE_YES;
}

// A message in the default colours.
void run_plain_message(const char *markup, GtkMessageType type = GTK_MESSAGE_WARNING)
{
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_CLOSE, nullptr);
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), markup);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

std::vector<std::string> listed_names(gboolean all)
{
    // No list is open, so there are no names, which the handlers treat like a list without ticks.
    if (file_list::filelist == nullptr)
        return {};
    return selected_full_names(gtk_tree_view_get_model(GTK_TREE_VIEW(file_list::filelist)), all);
}

// The operator may have pulled the USB disk since the list was drawn: the
// re-check falls back to the internal store (and redraws the list), and
// the ticks the operator saw are gone.
bool disk_still_chosen()
{
    const int before = disk_selection;
    sys_disk_toggled(nullptr, nullptr);
    return disk_selection == before;
}

// An operation on the ticked rows with none ticked would do nothing: it
// says why instead.
bool ticked_any(const std::vector<std::string> &names)
{
    if (names.empty())
        run_red_message(GTK_BUTTONS_CLOSE, kTickFirst);
    return !names.empty();
}

// The window's buttons held insensitive for the operation's whole run.
struct OperationRunning {
    OperationRunning() { sys_setup_operation_started(); }
    ~OperationRunning() { sys_setup_operation_ended(); }
    OperationRunning(const OperationRunning &) = delete;
    OperationRunning &operator=(const OperationRunning &) = delete;
};

} // namespace

void del_file_clicked(GtkButton *, gpointer)
{
    OperationRunning running;
    if (!disk_still_chosen())
        return;
    const std::vector<std::string> names = listed_names(FALSE);
    const int n = int(names.size());
    if (ticked_any(names) && confirmed(escaped_markup(kDeleteQuestion, n, n == 1 ? "" : "s")))
        delete_regular_files(names);
    refresh_all_fileitems();
}

void del_all_file_clicked(GtkButton *, gpointer)
{
    OperationRunning running;
    const bool yes = confirmed(kDeleteAllQuestion);
    if (!disk_still_chosen() || !yes)
        return;
    if (!remake_image_store())
        printf("The image store could not be emptied and made again\n");
    refresh_all_fileitems();
}

void remove_folder_clicked(GtkButton *, gpointer)
{
    OperationRunning running;
    const std::vector<std::string> names = listed_names(FALSE);
    if (!ticked_any(names))
        return;
    const int removed = remove_folders(names, [](const std::string &full_name) {
        run_red_message(GTK_BUTTONS_CLOSE, folder_not_empty_markup(full_name).c_str());
    });
    if (removed > 0)
        refresh_all_fileitems();
}

void copy_to_usb_clicked(GtkButton *, gpointer data)
{
    OperationRunning running;
    if (!hasUSBdisk()) {
        run_red_message(GTK_BUTTONS_CLOSE, kInsertUsbDisk);
        return;
    }
    const bool all = GPOINTER_TO_INT(data) == 1;
    const std::vector<std::string> names = listed_names(all);
    if (!all && !ticked_any(names))
        return;
    const long long required = required_kib(names);
    printf("Total size required = %d KB\n", int(required));
    fflush(stdout);
    if (!usb_has_room_for(required)) {
        run_plain_message(kInsufficientMemory);
        return;
    }
    UsbCopyHooks hooks;
    hooks.replace = [](const std::string &name) {
        return run_red_question(escaped_markup(kReplaceQuestion, name.c_str()).c_str()) != GTK_RESPONSE_NO;
    };
    hooks.busy = [](bool copying) {
        set_root_cursor(copying ? GDK_WATCH : GDK_LEFT_PTR);
        if (copying)
            run_pending_events();
    };
    const UsbCopyReport report = copy_files_to_usb(names, hooks);
    // The list shows the internal store, which the copy leaves as it was:
    // no refresh.
    if (report.failed > 0)
        run_red_message(GTK_BUTTONS_CLOSE, copy_failures_markup(report).c_str());
    else
        run_plain_message(escaped_markup(kFilesCopied, report.copied, report.copied == 1 ? "" : "s").c_str(),
                          GTK_MESSAGE_INFO);
}

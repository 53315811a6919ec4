/*
 * Runs the image picker as a modal dialog and hands the chosen path on to the editing window.
 * load_clicked is the way in: it closes an open editing window, or repeats run_chooser until no
 * name-mode switch asks for another round and then calls open_chosen. The dialog's button handlers
 * answer through globals: Open leaves a path in get_filepath, the mode button sets reopen_chooser,
 * and destroying the dialog ends its nested main loop. A get_filepath still null after the run
 * means that nothing was chosen.
 */
#include "editor/image_chooser.h"

#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/text_history.h"
#include "editor/work_files.h"
#include "files/file_list.h"
#include "files/listed_names.h"
#include "images/images.h"
#include "shell/main_widgets.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"

#include <string>

// Set by run_chooser and cleared by open_chosen; a run that is cancelled leaves it TRUE.
gboolean bLoadimg_flag = FALSE;
// Owned here: released with g_free before each new choice, and kept after the image has been
// opened.
gchar *get_filepath = nullptr;
GtkWidget *dialog_loadimg = nullptr;

const char *const kLoadFailedFormat = "<span foreground=\"white\">Load failed (%d)\nReason:%s\nDesc.:%s</span>";
const char *const kLoadRefusedFormat = "<span foreground=\"white\">Load failed\nReason:%s\nDesc.:%s</span>";

namespace {

// Set by the name-mode switch: the chooser it closed opens again at once.
bool reopen_chooser = false;

constexpr int kPreviewWidth = 192, kPreviewHeight = 256;

GtkWidget *picture_button(GdkPixbuf *picture)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_pixbuf(picture));
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(button, FALSE);
    // The picture is lower than a finger: the button around it is not.
    gtk_widget_set_size_request(button, -1, kTouchSide);
    return button;
}

// Stores the widget in a global and lets GTK null that global when the widget is destroyed, so a
// handler can tell from the pointer whether the dialog still exists. The handle must outlive the
// widget, since GTK writes to it at that moment.
void keep(GtkWidget *widget, GtkWidget **handle)
{
    *handle = widget;
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_widget_destroyed), handle);
}

// Builds the dialog from scratch, blocks until it ends and leaves the outcome in the globals.
// Nothing is returned: the caller looks at get_filepath and reopen_chooser.
void run_chooser()
{
    bLoadimg_flag = TRUE;
    // The last choice is dropped first, otherwise a cancelled run would open the previous file
    // again.
    g_free(get_filepath);
    get_filepath = nullptr;

    GtkWidget *dialog = gtk_dialog_new();
    keep(dialog, &dialog_loadimg);
    GtkWindow *window = GTK_WINDOW(dialog);
    if (mainwin != nullptr)
        gtk_window_set_transient_for(window, GTK_WINDOW(mainwin));
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_modal(window, TRUE);
    gtk_dialog_set_has_separator(GTK_DIALOG(dialog), FALSE);
    GtkBox *content = GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    gtk_box_set_spacing(content, 10);

    GtkWidget *disks = gtk_hbox_new(FALSE, 10);
    GtkWidget *internal = gtk_radio_button_new_with_label(nullptr, "Internal Disk");
    GtkWidget *usb = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(internal), "External USB Disk");
    keep(internal, &file_list::btn_internal);
    keep(usb, &file_list::btn_usb);
    for (GtkWidget *radio : {internal, usb}) {
        g_signal_connect(radio, "toggled", G_CALLBACK(sys_disk_toggled), nullptr);
        // The whole row's height answers a finger.
        gtk_widget_set_size_request(radio, -1, kTouchSide);
        gtk_box_pack_start(GTK_BOX(disks), radio, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(content, disks, FALSE, FALSE, 0);

    GtkWidget *list_row = gtk_hbox_new(FALSE, 5);
    GtkWidget *preview = gtk_image_new();
    gtk_widget_set_size_request(preview, kPreviewWidth, kPreviewHeight);
    gtk_box_pack_end(GTK_BOX(list_row), preview, FALSE, FALSE, 0);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // The horizontal policy depends on the name mode: with GTK_POLICY_NEVER the list gets the
    // width it asks for instead of a scroll bar.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), b_def_filename ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER,
                                   GTK_POLICY_ALWAYS);
    i_open_sys_flag = 1;
    GtkWidget *list = init_filelist(preview, FALSE);
    keep(list, &file_list::filelist);
    gtk_container_add(GTK_CONTAINER(scrolled), list);
    gtk_box_pack_start(GTK_BOX(list_row), scrolled, TRUE, TRUE, 0);
    gtk_box_pack_start(content, list_row, TRUE, TRUE, 0);

    GtkWidget *mode_row = gtk_hbox_new(FALSE, 5);
    // The text is fixed for the life of the dialog; a switch of mode builds a new dialog, which
    // then takes the other label.
    GtkWidget *mode = gtk_button_new_with_label(b_def_filename ? "Long\nFile name" : "Short\nFile name");
    if (GtkWidget *label = gtk_bin_get_child(GTK_BIN(mode)); label != nullptr && GTK_IS_LABEL(label))
        gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    keep(mode, &file_list::btn_filename);
    g_signal_connect(mode, "clicked", G_CALLBACK(btn_filename_LoadImg), nullptr);
    gtk_box_pack_start(GTK_BOX(mode_row), mode, FALSE, FALSE, 0);
    gtk_box_pack_start(content, mode_row, FALSE, FALSE, 0);

    GtkWidget *usage = gtk_label_new(nullptr);
    gtk_misc_set_alignment(GTK_MISC(usage), 0.9f, 0.5f);
    keep(usage, &file_list::lb_disk_usage);
    gtk_box_pack_start(content, usage, FALSE, FALSE, 0);

    GtkWidget *box = gtk_event_box_new();
    GtkWidget *fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(box), fixed);
    GtkWidget *open = picture_button(img_loadimg_open);
    GtkWidget *close = picture_button(img_loadimg_close);
    keep(open, &btn_loadimg_open);
    g_signal_connect(open, "clicked", G_CALLBACK(loadimg_open_clicked), nullptr);
    g_signal_connect(close, "clicked", G_CALLBACK(loadimg_close_clicked), nullptr);
    gtk_fixed_put(GTK_FIXED(fixed), open, 490, 0);
    gtk_fixed_put(GTK_FIXED(fixed), close, 580, 0);
    gtk_box_pack_start(content, box, FALSE, FALSE, 0);

    // The internal disk's radio is active from the start, so only the USB choice has to be
    // restored, which keeps the disk over a name-mode switch. The change emits "toggled" on both
    // radios, so sys_disk_toggled runs here, with the list and the usage label already in place.
    if (disk_selection == 1)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(usb), TRUE);
    refresh_all_fileitems();
    gtk_widget_show_all(dialog);
    // Open waits for a file row.
    gtk_widget_set_sensitive(open, FALSE);
    // Returns when a handler destroys the dialog, or on a response such as the window manager's
    // close. In the first case the global is already null and the destroy below is skipped; in the
    // second the dialog still exists and has to be destroyed here.
    gtk_dialog_run(GTK_DIALOG(dialog));
    if (dialog_loadimg != nullptr)
        gtk_widget_destroy(dialog_loadimg);
    btn_loadimg_open = nullptr;
}

// Needs a non-null get_filepath, which load_clicked checks before the call. The editing window is
// made only after a successful read; on failure the load button keeps the normal state
// load_clicked gave it.
void open_chosen(GtkWidget *load_button)
{
    bLoadimg_flag = FALSE;
    is_ld_image_duty = FALSE;
    reset_text_history();
    // A large picture takes the library seconds to read: the screen goes
    // on meanwhile, and the close ends the program.
    ReadFailure failure;
    bool opened = false;
    // A copy of its own keeps the path valid for the whole read, whatever happens to the global
    // meanwhile.
    const std::string path = get_filepath;
    // The lambda writes to locals by reference and opened is tested right afterwards, so this call
    // must not return before the read has ended.
    run_long_work([&] { opened = open_loaded_image(path.c_str(), &failure); });
    set_root_cursor(GDK_WATCH);
    if (!opened) {
        set_root_cursor(GDK_LEFT_PTR);
        // Refused by the editor itself: no library severity to give.
        const char *reason = failure.reason.c_str(), *description = failure.description.c_str();
        // The two formats take different arguments, three with a severity and two without, so each
        // must stay paired with its own list.
        const std::string markup = failure.severity != 0
                                       ? escaped_markup(kLoadFailedFormat, failure.severity, reason, description)
                                       : escaped_markup(kLoadRefusedFormat, reason, description);
        run_red_message(GTK_BUTTONS_OK, markup.c_str());
        return;
    }
    create_load_image_window(load_button);
    set_root_cursor(GDK_LEFT_PTR);
}

} // namespace

gboolean load_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    // A null widget is accepted and stands for the main window's own load button.
    GtkWidget *load_button = widget != nullptr ? widget : btn_load_image;
    // The work files go only with the image they hold: a window kept open
    // (a mode on, or changes the operator keeps) still reads them.
    if (load_image_win != nullptr) {
        // A mode keeps the window: its work is not done.
        if (btn_close != nullptr && gtk_widget_get_sensitive(btn_close) && may_close_load_image_window()) {
            close_load_image_window(load_button);
            remove_textcrop_temfile();
            if (mainwin != nullptr)
                gtk_widget_queue_draw(mainwin);
        } else if (load_button != nullptr) {
            // The window stays open, so the button goes on looking pressed.
            gtk_widget_set_state(load_button, GTK_STATE_ACTIVE);
        }
        // TRUE stops the release event here, before GTK's own handling of it could change the
        // state just set.
        return TRUE;
    }
    remove_textcrop_temfile();
    if (load_button != nullptr)
        gtk_widget_set_state(load_button, GTK_STATE_NORMAL);
    // The name-mode switch ends the run and asks for the chooser again: the
    // new one runs here, not inside the old one's handler.
    do {
        // Cleared before each run, so only a switch made in that run repeats the loop: two
        // switches in a row give three choosers.
        reopen_chooser = false;
        run_chooser();
    } while (reopen_chooser);
    if (get_filepath != nullptr && bLoadimg_flag)
        open_chosen(load_button);
    return TRUE;
}

// Turns the selected row into a checked path and then ends the dialog. With no row, or with a path
// listed_path turns down, get_filepath stays null and the chooser closes without opening anything.
void loadimg_open_clicked(GtkButton *button, gpointer data)
{
    set_root_cursor(GDK_WATCH);
    g_free(get_filepath);
    get_filepath = nullptr;
    if (file_list::filelist != nullptr) {
        GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(file_list::filelist));
        GtkTreeModel *model = nullptr;
        // Gives a list of newly allocated tree paths. Just the first is used, but the list and all
        // its paths are freed below.
        GList *rows = gtk_tree_selection_get_selected_rows(selection, &model);
        GtkTreeIter iter;
        if (rows != nullptr && gtk_tree_model_get_iter(model, &iter, static_cast<GtkTreePath *>(rows->data))) {
            gchar *full = nullptr;
            // The string handed out is a copy, so it is freed once the path has been built from
            // it.
            gtk_tree_model_get(model, &iter, column_offset + FULLNAME_COLUMN, &full, -1);
            // Only a file inside the store or the USB disk is opened.
            const std::string path = full != nullptr ? listed_path(full) : std::string();
            if (!path.empty())
                get_filepath = g_strdup(path.c_str());
            g_free(full);
        }
        g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    }
    if (dialog_loadimg != nullptr)
        gtk_widget_destroy(dialog_loadimg);
    set_root_cursor(GDK_LEFT_PTR);
}

void loadimg_close_clicked(GtkButton *button, gpointer data)
{
    if (dialog_loadimg != nullptr)
        gtk_widget_destroy(dialog_loadimg);
}

void btn_filename_LoadImg(GtkWidget *widget, gpointer data)
{
    // The button goes off before the waiting events are handled, so a second click already in the
    // queue cannot switch the mode back. Those events may also end the dialog, hence the null test
    // after them.
    gtk_widget_set_sensitive(widget, FALSE);
    run_pending_events();
    if (dialog_loadimg != nullptr)
        gtk_widget_destroy(dialog_loadimg);
    b_def_filename = !b_def_filename;
    reopen_chooser = true;
}

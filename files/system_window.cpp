// The system window: the administration row, the disk choice, the file list
// with its preview, the file operations' buttons and the usage line.
#include "files/system_window.h"

#include "files/file_list.h"
#include "files/file_ops.h"
#include "files/full_osk.h"
#include "settings/settings.h"
#include "shell/main_widgets.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"

using namespace file_list;

namespace {

// Null while no system window stands. pack_buttons fills them through kOperationsRow and the
// widgets' destroy signals null them again, so sys_setup_disk_buttons tests each before use.
// Delete Selected has no reference here, since its sensitivity does not follow the disk.
GtkWidget *btn_create_folder = nullptr, *btn_remove_folder = nullptr, *btn_copyall_to_usb = nullptr,
          *btn_copy_to_usb = nullptr, *btn_delall = nullptr;

// The parts holding the window's buttons (the administration row, the disk
// choice, the operations row, the Close button's area), made insensitive
// as a whole while an operation runs: each button keeps its own state
// underneath.
enum { kAdministrationPart, kDiskPart, kOperationsPart, kClosePart, kBusyParts };
GtkWidget *busy_parts[kBusyParts] = {};
int operations_running = 0;

constexpr int kRowSpacing = 10;
constexpr int kListRowSpacing = 5;
constexpr int kPreviewWidth = 192, kPreviewHeight = 256;

struct RowButton {
    const char *label;
    GtkWidget **widget;   // the module's reference, or null
    const char *signal;
    GCallback handler;
    // Passed to the handler as its last argument; it is what tells Copy All (1) from Copy To (0),
    // which share copy_to_usb_clicked.
    gpointer data;
};

// The administration windows live above this library; start-up hands in
// their handlers (set_administration_handler). A button whose window is not
// installed is there and does nothing.
struct AdministrationButtonSpec {
    const char *label;
    AdministrationButton which;
};

const AdministrationButtonSpec kAdministrationRow[] = {
    {"Touch Screen\nCalibration", AdministrationButton::TouchCalibration},
    {"Network\nSettings", AdministrationButton::Network},
    {"System\nTime", AdministrationButton::SystemTime},
    {"Default\nSettings", AdministrationButton::DefaultSettings},
    {"System\nUpgrade", AdministrationButton::Upgrade},
    {"About", AdministrationButton::About},
};

// Indexed by the enum's value, 0 (TouchCalibration) to 5 (About), so kAdministrationButtons has to
// grow with the enum. All start null.
AdministrationHandler administration_handlers[kAdministrationButtons] = {};

void administration_clicked(GtkWidget *, gpointer which)
{
    // Looked up at the click and not when the window is built, so a handler installed or replaced
    // meanwhile takes effect.
    AdministrationHandler handler = administration_handlers[GPOINTER_TO_INT(which)];
    if (handler != nullptr)
        handler();
}

// Folder creation and the file operations (file_ops.h).
const RowButton kOperationsRow[] = {
    {"Create\nFolder", &btn_create_folder, "button-release-event", G_CALLBACK(create_folder_function),
     reinterpret_cast<gpointer>(&refresh_all_fileitems)},
    {"Remove\nFolder", &btn_remove_folder, "clicked", G_CALLBACK(remove_folder_clicked), nullptr},
    {"Copy All\nTo USB", &btn_copyall_to_usb, "clicked", G_CALLBACK(copy_to_usb_clicked), GINT_TO_POINTER(1)},
    {"Copy To\nUSB", &btn_copy_to_usb, "clicked", G_CALLBACK(copy_to_usb_clicked), GINT_TO_POINTER(0)},
    {"Delete\nSelected", nullptr, "clicked", G_CALLBACK(del_file_clicked), nullptr},
    {"Delete\nAll", &btn_delall, "clicked", G_CALLBACK(del_all_file_clicked), nullptr},
};

// Every reference goes back to null with its widget, whichever way the
// window ends (its close button, or the name-mode switch destroying it).
void forget_on_destroy(GtkWidget *widget, GtkWidget **reference)
{
    *reference = widget;
    // gtk_widget_destroyed writes null through the pointer without checking which widget it holds,
    // so an old widget must be destroyed before its successor is registered under the same
    // reference.
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_widget_destroyed), reference);
}

GtkWidget *new_two_line_button(const char *label)
{
    GtkWidget *button = gtk_button_new_with_label(label);
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(button));
    if (GTK_IS_LABEL(child))
        gtk_label_set_justify(GTK_LABEL(child), GTK_JUSTIFY_CENTER);
    return button;
}

GtkWidget *new_row(int spacing)
{
    return gtk_hbox_new(FALSE, spacing);
}

void set_buttons_sensitive(gboolean sensitive)
{
    for (GtkWidget *part : busy_parts)
        if (part != nullptr)
            gtk_widget_set_sensitive(part, sensitive);
}

// No close by the window manager in the middle of an operation either.
gboolean refuse_close_while_busy(GtkWidget *, GdkEvent *, gpointer)
{
    return operations_running > 0;
}

void pack_buttons(GtkWidget *row, const RowButton *buttons, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const RowButton &b = buttons[i];
        GtkWidget *button = new_two_line_button(b.label);
        g_signal_connect(button, b.signal, b.handler, b.data);
        if (b.widget != nullptr)
            forget_on_destroy(button, b.widget);
        gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    }
}

void set_system_button_pressed(bool pressed)
{
    if (btn_sys != nullptr)
        gtk_widget_set_state(btn_sys, pressed ? GTK_STATE_ACTIVE : GTK_STATE_NORMAL);
}

GtkWidget *build_list_row()
{
    GtkWidget *row = new_row(kListRowSpacing);
    GtkWidget *preview = gtk_image_new();
    gtk_widget_set_size_request(preview, kPreviewWidth, kPreviewHeight);
    gtk_box_pack_end(GTK_BOX(row), preview, FALSE, FALSE, 0);

    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // The horizontal bar follows the name mode: there when b_def_filename is set, gone when it is
    // not. The mode is read while building, so switching it needs a new window.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), b_def_filename ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER,
                                   GTK_POLICY_ALWAYS);
    i_open_sys_flag = 2;
    gtk_container_add(GTK_CONTAINER(scrolled), init_filelist(preview, TRUE));
    gtk_box_pack_start(GTK_BOX(row), scrolled, TRUE, TRUE, 0);
    return row;
}

GtkWidget *build_disk_row()
{
    GtkWidget *row = new_row(kRowSpacing);
    forget_on_destroy(row, &busy_parts[kDiskPart]);
    GtkWidget *internal = gtk_radio_button_new_with_label(nullptr, "Internal Disk");
    GtkWidget *usb = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(internal), "External USB Disk");
    forget_on_destroy(internal, &btn_internal);
    forget_on_destroy(usb, &btn_usb);
    for (GtkWidget *radio : {internal, usb}) {
        g_signal_connect(radio, "toggled", G_CALLBACK(sys_disk_toggled), nullptr);
        // The whole row's height answers a finger.
        gtk_widget_set_size_request(radio, -1, kTouchSide);
        gtk_box_pack_start(GTK_BOX(row), radio, FALSE, FALSE, 0);
    }
    return row;
}

GtkWidget *build_operations_row(GtkWidget *dialog)
{
    GtkWidget *row = new_row(kRowSpacing);
    forget_on_destroy(row, &busy_parts[kOperationsPart]);
    pack_buttons(row, kOperationsRow, G_N_ELEMENTS(kOperationsRow));
    // The label names the mode in force.
    GtkWidget *mode = new_two_line_button(b_def_filename ? "Long\nFile name" : "Short\nFile name");
    g_signal_connect(mode, "clicked", G_CALLBACK(btn_filename_SysSetup), dialog);
    forget_on_destroy(mode, &btn_filename);
    gtk_box_pack_start(GTK_BOX(row), mode, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new(nullptr), TRUE, TRUE, 0);
    return row;
}

} // namespace

void set_administration_handler(AdministrationButton which, AdministrationHandler handler)
{
    administration_handlers[static_cast<int>(which)] = handler;
}

void sys_setup_operation_started()
{
    if (operations_running++ == 0)
        set_buttons_sensitive(FALSE);
}

void sys_setup_operation_ended()
{
    if (operations_running == 0 || --operations_running > 0)
        return;
    // Every touch the server has sent so far comes in and meets the
    // insensitive buttons.
    gdk_flush();
    run_pending_events();
    set_buttons_sensitive(TRUE);
}

void sys_setup_disk_buttons(gboolean internal_disk)
{
    for (GtkWidget *button : {btn_create_folder, btn_remove_folder, btn_copyall_to_usb, btn_copy_to_usb})
        if (button != nullptr)
            gtk_widget_set_sensitive(button, internal_disk);
    if (btn_delall != nullptr)
        gtk_widget_set_sensitive(btn_delall, internal_disk && !b_def_deleteall);
}

gboolean sys_setup_clicked(GtkWidget *button, GdkEventButton *event, gpointer data)
{
    set_system_button_pressed(true);

    GtkWidget *dialog = gtk_dialog_new();
    GtkWindow *window = GTK_WINDOW(dialog);
    if (mainwin != nullptr)
        gtk_window_set_transient_for(window, GTK_WINDOW(mainwin));
    gtk_window_set_position(window, GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_modal(window, TRUE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_CLOSE, GTK_RESPONSE_CLOSE);
    GtkBox *content = GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    gtk_box_set_spacing(content, kRowSpacing);

    GtkWidget *administration = new_row(kRowSpacing);
    forget_on_destroy(administration, &busy_parts[kAdministrationPart]);
    forget_on_destroy(gtk_dialog_get_action_area(GTK_DIALOG(dialog)), &busy_parts[kClosePart]);
    g_signal_connect(dialog, "delete-event", G_CALLBACK(refuse_close_while_busy), nullptr);
    for (const AdministrationButtonSpec &b : kAdministrationRow) {
        GtkWidget *row_button = new_two_line_button(b.label);
        g_signal_connect(row_button, "clicked", G_CALLBACK(administration_clicked),
                         GINT_TO_POINTER(static_cast<int>(b.which)));
        gtk_box_pack_start(GTK_BOX(administration), row_button, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(content, administration, FALSE, FALSE, 0);
    gtk_box_pack_start(content, gtk_hseparator_new(), FALSE, FALSE, 0);
    gtk_box_pack_start(content, build_disk_row(), FALSE, FALSE, 0);
    gtk_box_pack_start(content, build_list_row(), TRUE, TRUE, 0);
    gtk_box_pack_start(content, build_operations_row(dialog), FALSE, FALSE, 0);

    GtkWidget *usage = gtk_label_new(nullptr);
    gtk_misc_set_alignment(GTK_MISC(usage), 0.9f, 0.5f);
    forget_on_destroy(usage, &lb_disk_usage);
    gtk_box_pack_start(content, usage, FALSE, FALSE, 0);

    g_signal_connect(dialog, "response", G_CALLBACK(sys_setup_close_cb), nullptr);
    sys_setup_disk_buttons(TRUE);
    // Its toggle checks the USB disk again and sets the buttons.
    if (disk_selection == 1)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_usb), TRUE);

    refresh_all_fileitems();
    gtk_widget_show_all(dialog);
    if (b_def_filename) {
        // Long names: the columns take the widths of the rows drawn, the
        // nested ones too. (Short mode's widths are fixed: the list sets
        // them.)
        gtk_tree_view_expand_all(GTK_TREE_VIEW(filelist));
        run_pending_events();
        if (filelist != nullptr)
            gtk_tree_view_collapse_all(GTK_TREE_VIEW(filelist));
    }

    gtk_dialog_run(GTK_DIALOG(dialog));
    set_system_button_pressed(false);
    return TRUE;
}

// Takes any response the same way: the Close button and the window manager's close both arrive
// here. Destroying the dialog also ends the gtk_dialog_run that is waiting on it.
void sys_setup_close_cb(GtkDialog *dialog, gint response_id, gpointer user_data)
{
    gtk_widget_destroy(GTK_WIDGET(dialog));
    btn_create_folder = btn_remove_folder = btn_copyall_to_usb = btn_copy_to_usb = btn_delall = nullptr;
}

// Switches the name mode by replacing the window. The old one goes first, so its destroy signals
// null the shared references before the new widgets fill them. The flag is flipped before the
// rebuild, which reads it: from true, the new window has the button "Short File name" and no
// horizontal bar.
void btn_filename_SysSetup(GtkWidget *widget, gpointer dialog)
{
    // Pending events run next, and a second click among them must not start another switch.
    gtk_widget_set_sensitive(widget, FALSE);
    run_pending_events();
    gtk_widget_destroy(GTK_WIDGET(dialog));
    b_def_filename = !b_def_filename;
    // Returns only when the new window is closed; until then it runs inside this click handler,
    // itself still within the old window's gtk_dialog_run.
    sys_setup_clicked(nullptr, nullptr, nullptr);
    run_pending_events();
}

#include "files/full_osk.h"

#include "images/images.h"
#include "platform/paths.h"
#include "saving/file_naming.h"
#include "saving/keyboard.h"
#include "saving/name_check.h"
#include "saving/folder_choosers.h"
#include "shell/main_widgets.h"
#include "shell/ui.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <string>

const char *const kFolderFailedFormat =
    "<span foreground=\"white\">The folder %s could not be made!\n%s</span>";

// The save window has widgets and handlers of the same names; everything of
// this window lives in its own namespace.
namespace full_osk {

int text_mode = 0;
RefreshCallback refresh_table_tree = nullptr;
int input_key_max = 0;
GtkWidget *folder_name_win = nullptr;
GtkWidget *en_saveFileName = nullptr;
GtkWidget *saveFileEnter = nullptr, *saveFileCancel = nullptr;
GtkWidget *cb_create_in_folder_layer1 = nullptr, *cb_create_in_folder_layer2 = nullptr;

namespace {

const char kFolderTitleMarkup[] = "<span font_desc=\"Sans 14\" foreground=\"green\">Create folder</span>";
const char kSaveInFolderMarkup[] = "<span font_desc=\"Sans 14\" foreground=\"green\">Save in folder:</span>";
constexpr int kFolderNameMax = 20;

// What sets one use of the window apart from another. run() reads the row once while building, so
// a new mode needs a row here, a "clicked" handler and, if it fills an entry, a row in
// entry_targets.
struct Mode {
    int code;
    const char *title;
    int max_chars;
    int title_width, title_x; // the title is 26 high at y 100
    void (*create)(GtkButton *, gpointer);
};

const Mode kModes[] = {
    {TEXT_MODE_SYSUPGRADE_PASSWORD, "<span font_desc=\"Sans 14\" foreground=\"green\">Input password</span>", 47, 200, 300,
     create_sysupgrade_clicked},
    {TEXT_MODE_TITLE, "<span font_desc=\"Sans 14\" foreground=\"green\">Input new title string</span>", 47, 200, 300,
     create_title2_clicked},
    {TEXT_MODE_DEF_TITLE, "<span font_desc=\"Sans 14\" foreground=\"green\">Input new title string</span>", 47, 200, 300,
     create_title_clicked},
    {TEXT_MODE_DEF_USERNAME, "<span font_desc=\"Sans 14\" foreground=\"green\">Input new user name</span>", 10, 200, 300,
     create_username_clicked},
    {TEXT_MODE_DEF_PASSWORD, "<span font_desc=\"Sans 14\" foreground=\"green\">Input new password</span>", 10, 200, 300,
     create_password_clicked},
    {TEXT_MODE_TEXT, "<span font_desc=\"Sans 14\" foreground=\"green\">Input new text</span>", 64, 160, 320,
     create_text_clicked},
};
// Kept outside kModes because it is the fallback and not found by its code; run() recognises it by
// its address.
const Mode kFolderMode = {0, kFolderTitleMarkup, kFolderNameMax, 130, 335, create_clicked};

// By the pointer itself: a refresh function's address cut to an int could
// look like a code.
const Mode &mode_of(gpointer data)
{
    // Data of 55 finds the TEXT_MODE_TITLE row; null or a function's address equals no code and
    // falls through to the folder mode.
    for (const Mode &m : kModes)
        if (data == GINT_TO_POINTER(m.code))
            return m;
    return kFolderMode;
}

bool is_password_mode(int code) { return code == TEXT_MODE_SYSUPGRADE_PASSWORD || code == TEXT_MODE_DEF_PASSWORD; }

// The entries the modes hand their text to; read at "Create", since the
// asking windows make their entries anew each time they open.
struct EntryTarget {
    int mode;
    GtkWidget **entry;
};
// One row for each mode that fills an entry. TEXT_MODE_TEXT is absent because it writes to a
// label, through text_target.
EntryTarget entry_targets[] = {
    {TEXT_MODE_SYSUPGRADE_PASSWORD, nullptr}, {TEXT_MODE_TITLE, nullptr}, {TEXT_MODE_DEF_TITLE, nullptr},
    {TEXT_MODE_DEF_USERNAME, nullptr},        {TEXT_MODE_DEF_PASSWORD, nullptr},
};
TextModeTarget text_target = {nullptr, nullptr, nullptr};


void end_window(gint response)
{
    // Only makes gtk_dialog_run() in run() return. The widgets are destroyed there, after the
    // calling handler has finished, so a handler may still use them after this call.
    if (folder_name_win != nullptr)
        gtk_dialog_response(GTK_DIALOG(folder_name_win), response);
}

// The asking window's entry of a mode, null while it has none.
GtkWidget *target_entry(int mode)
{
    for (const EntryTarget &t : entry_targets)
        if (t.mode == mode && t.entry != nullptr)
            return *t.entry;
    return nullptr;
}

bool is_title_mode(int code) { return code == TEXT_MODE_TITLE || code == TEXT_MODE_DEF_TITLE; }

void hand_text_to(int mode)
{
    // A title becomes the default file name: it is checked as one.
    if (is_title_mode(mode) && !accept_name(gtk_entry_get_text(GTK_ENTRY(en_saveFileName))))
        return;
    GtkWidget *target = target_entry(mode);
    if (target != nullptr && GTK_IS_ENTRY(target))
        gtk_entry_set_buffer(GTK_ENTRY(target), gtk_entry_get_buffer(GTK_ENTRY(en_saveFileName)));
    else
        g_message("text entry mode %d: no entry to take the text", mode);
    end_window(GTK_RESPONSE_OK);
}

GtkWidget *button_with_stock_image(const char *label, const char *stock)
{
    GtkWidget *button = gtk_button_new_with_label(label);
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_BUTTON));
    return button;
}

// A label of at least width x height, wider when its text needs it: a
// title cut at its right edge ("Input new user name" in Sans 14 takes more
// than the 200 pixels of the others) tells the operator less.
GtkWidget *markup_label(const char *markup, int width, int height)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    if (width > 0) {
        GtkRequisition text;
        gtk_widget_size_request(label, &text);
        gtk_widget_set_size_request(label, std::max(width, text.width), std::max(height, text.height));
    }
    return label;
}

} // namespace

} // namespace full_osk

void full_osk_set_entry_target(int mode, GtkWidget **entry)
{
    // Stores only the address, so the variable must stay valid for as long as the mode can be
    // used. A mode without a row, such as 99, changes nothing.
    for (full_osk::EntryTarget &t : full_osk::entry_targets)
        if (t.mode == mode)
            t.entry = entry;
}

void full_osk_set_text_target(const TextModeTarget &target) { full_osk::text_target = target; }

gboolean full_osk_title_entry_release(GtkWidget *entry, GdkEventButton *event, gpointer data)
{
    // The handler's own data is ignored and mode 55 put in its place, so the signal can be
    // connected with any data.
    return create_folder_function(entry, event, GINT_TO_POINTER(TEXT_MODE_TITLE));
}

void title_changed(GtkEditable *editable, gpointer data)
{
    GtkWidget *title_entry = full_osk::target_entry(TEXT_MODE_TITLE);
    // Until mode 55 has a live entry registered, the check falls back to the widget that sent the
    // signal.
    GtkWidget *entry = title_entry != nullptr ? title_entry : GTK_WIDGET(editable);
    check_typed_name(GTK_ENTRY(entry));
}

namespace full_osk {

void saveFileName_changed(GtkEditable *editable, gpointer data)
{
    // Null outside run(), so a late call finds nothing to do.
    if (en_saveFileName == nullptr)
        return;
    check_typed_name(GTK_ENTRY(en_saveFileName));
    gtk_widget_set_sensitive(saveFileEnter, InputCharLen != 0);
    // The check may have replaced a character in the text, so the cursor is put back behind the
    // typed characters.
    gtk_editable_set_position(GTK_EDITABLE(en_saveFileName), InputCharLen);
}

void selectLayer1_changed(GtkComboBox *combo, gpointer data)
{
    GtkWidget *layer2 = cb_create_in_folder_layer2;
    // The first chooser's signal is connected before the second chooser exists, and in the text
    // modes there is neither.
    if (layer2 == nullptr)
        return;
    const std::string folder = chosen_folder(cb_create_in_folder_layer1);
    if (folder.empty()) {
        gtk_widget_hide(layer2);
        return;
    }
    gtk_widget_show(layer2);
    // Emptied before it is filled, or the subfolders of the previously chosen folder would stay
    // among the new ones.
    empty_combo(layer2);
    combo_box_text_append_folders_Layer2(layer2, cb_create_in_folder_layer1);
}

// Builds the path twice: fixed is the form shown in messages, path the mapped form used for the
// file calls. With "a" and "b" chosen and "new" typed, fixed is kImageStorePath followed by
// "/a/b/new"; with no folder chosen it ends in "/new".
void create_clicked(GtkButton *button, gpointer data)
{
    // Only the last character is checked while typing: a pasted "/" or a
    // ".." would reach outside the chosen folder.
    const std::string name = gtk_entry_get_text(GTK_ENTRY(en_saveFileName));
    if (!accept_name(name))
        return;
    std::string fixed = kImageStorePath;
    const std::string layer1 = chosen_folder(cb_create_in_folder_layer1);
    // The second chooser counts only under a chosen first folder. When the first is cleared the
    // second is merely hidden, not emptied, so an old choice in it must not get into the path.
    if (!layer1.empty()) {
        fixed += "/" + layer1;
        const std::string layer2 = chosen_folder(cb_create_in_folder_layer2);
        if (!layer2.empty())
            fixed += "/" + layer2;
    }
    fixed += "/" + name;
    const std::string path = sys_path(fixed);

    // lstat, so that a dangling link counts as taken as well.
    GStatBuf st;
    if (g_lstat(path.c_str(), &st) != 0) {
        if (g_mkdir(path.c_str(), 0777) != 0) {
            // A read-only or full store, or a chosen folder gone meanwhile:
            // the name stays for another try.
            const int reason = errno;
            // Uses the copy of errno taken right after the failed call, since the calls that build
            // the message could overwrite errno. The return skips end_window(), which keeps the
            // window open.
            run_red_message(GTK_BUTTONS_OK, escaped_markup(kFolderFailedFormat, fixed.c_str(), g_strerror(reason)).c_str());
            return;
        }
        // Null when the window was opened with null data: the folder is made, but no list is
        // redrawn.
        if (refresh_table_tree != nullptr)
            refresh_table_tree();
    } else {
        run_red_message(GTK_BUTTONS_OK,
                        escaped_markup("<span foreground=\"white\">The folder %s already exists!</span>", name.c_str())
                            .c_str());
    }
    // Reached for a new folder and for a name already taken; only a failed g_mkdir() or a refused
    // name keeps the window open.
    end_window(GTK_RESPONSE_OK);
}

void create_sysupgrade_clicked(GtkButton *button, gpointer data) { hand_text_to(TEXT_MODE_SYSUPGRADE_PASSWORD); }
void create_title2_clicked(GtkButton *button, gpointer data) { hand_text_to(TEXT_MODE_TITLE); }
void create_title_clicked(GtkButton *button, gpointer data) { hand_text_to(TEXT_MODE_DEF_TITLE); }
void create_username_clicked(GtkButton *button, gpointer data) { hand_text_to(TEXT_MODE_DEF_USERNAME); }
void create_password_clicked(GtkButton *button, gpointer data) { hand_text_to(TEXT_MODE_DEF_PASSWORD); }

void create_text_clicked(GtkButton *button, gpointer data)
{
    // Both levels can be null: the address before a target is registered, the label while the
    // asking window has none.
    GtkWidget *label = text_target.label != nullptr ? *text_target.label : nullptr;
    if (label != nullptr && GTK_IS_LABEL(label))
        gtk_label_set_text(GTK_LABEL(label), gtk_entry_get_text(GTK_ENTRY(en_saveFileName)));
    else
        g_message("text entry mode %d: no annotation to take the text", TEXT_MODE_TEXT);
    end_window(GTK_RESPONSE_OK);
    // The label already holds the new words here, which the two steps need in order to draw them.
    // They run inside the click, before gtk_dialog_run() has returned, and cancelling the old
    // drawing comes first.
    if (label != nullptr && text_target.cancel_redo_step != nullptr)
        text_target.cancel_redo_step();
    if (label != nullptr && text_target.mapping_clicked != nullptr)
        text_target.mapping_clicked(FALSE);
}

void button_saveFileCancel_clicked(GtkButton *button, gpointer data) { end_window(GTK_RESPONSE_CANCEL); }

namespace {

void run(gpointer data)
{
    InputCharLen = 0;
    text_mode = GPOINTER_TO_INT(data);
    refresh_table_tree = reinterpret_cast<RefreshCallback>(data);
    keypressFinish = FALSE;
    const Mode &mode = mode_of(data);
    const bool folder_mode = &mode == &kFolderMode;
    if (!folder_mode)
        refresh_table_tree = nullptr;
    input_key_max = mode.max_chars;

    folder_name_win = gtk_dialog_new();
    // Its layout is the screen's width: nothing may be added around it.
    make_dialog_flush(folder_name_win);
    GtkWindow *window = GTK_WINDOW(folder_name_win);
    if (mainwin != nullptr)
        gtk_window_set_transient_for(window, GTK_WINDOW(mainwin));
    gtk_window_set_modal(window, TRUE);
    gtk_window_move(window, 0, 0);
    set_widget_background(folder_name_win, "#000000");

    GtkWidget *layout = gtk_layout_new(nullptr, nullptr);
    gtk_layout_set_size(GTK_LAYOUT(layout), 800, 436);
    gtk_widget_set_size_request(layout, 800, 436);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(folder_name_win)->vbox), layout, TRUE, TRUE, 0);
    gtk_layout_put(GTK_LAYOUT(layout), gtk_image_new_from_pixbuf(key_bg_image), 0, 0);

    saveFileEnter = button_with_stock_image("Create", GTK_STOCK_APPLY);
    gtk_widget_set_sensitive(saveFileEnter, FALSE);
    g_signal_connect(saveFileEnter, "clicked", G_CALLBACK(mode.create), nullptr);

    gtk_layout_put(GTK_LAYOUT(layout), markup_label(mode.title, mode.title_width, 26), mode.title_x, 100);
    cb_create_in_folder_layer1 = cb_create_in_folder_layer2 = nullptr;
    if (folder_mode) {
        gtk_layout_put(GTK_LAYOUT(layout), markup_label(kSaveInFolderMarkup, 0, 0), 150, 50);
        cb_create_in_folder_layer1 = gtk_combo_box_text_new();
        gtk_widget_set_size_request(cb_create_in_folder_layer1, 144, 25);
        combo_box_text_append_folders(cb_create_in_folder_layer1);
        g_signal_connect(cb_create_in_folder_layer1, "changed", G_CALLBACK(selectLayer1_changed), nullptr);
        gtk_layout_put(GTK_LAYOUT(layout), cb_create_in_folder_layer1, 290, 50);
        cb_create_in_folder_layer2 = gtk_combo_box_text_new();
        gtk_widget_set_size_request(cb_create_in_folder_layer2, 144, 25);
        gtk_layout_put(GTK_LAYOUT(layout), cb_create_in_folder_layer2, 445, 50);
    }

    saveFileCancel = button_with_stock_image("Cancel", GTK_STOCK_CANCEL);
    g_signal_connect(saveFileCancel, "clicked", G_CALLBACK(button_saveFileCancel_clicked), nullptr);

    en_saveFileName = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(en_saveFileName), input_key_max);
    gtk_widget_set_size_request(en_saveFileName, 220, 26);
    PangoFontDescription *font = pango_font_description_from_string("Sans 14");
    gtk_widget_modify_font(en_saveFileName, font);
    pango_font_description_free(font);
    g_signal_connect(en_saveFileName, "changed", G_CALLBACK(saveFileName_changed), nullptr);
    if (is_password_mode(text_mode))
        gtk_entry_set_visibility(GTK_ENTRY(en_saveFileName), FALSE);
    gtk_layout_put(GTK_LAYOUT(layout), en_saveFileName, 290, 140);

    const KeyboardVariant variant = {FALSE, input_key_max, saveFileName_changed, nullptr};
    build_keyboard(layout, en_saveFileName, saveFileEnter, variant);

    gtk_layout_put(GTK_LAYOUT(layout), saveFileEnter, 600, 400);
    gtk_layout_put(GTK_LAYOUT(layout), saveFileCancel, 700, 400);

    saveFileName_changed(GTK_EDITABLE(en_saveFileName), nullptr);
    gtk_widget_show_all(folder_name_win);
    if (cb_create_in_folder_layer2 != nullptr)
        gtk_widget_hide(cb_create_in_folder_layer2);

    // Held so that the destroy below is safe even if the window went away
    // while it ran.
    GtkWidget *dialog = folder_name_win;
    g_object_ref(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    folder_name_win = en_saveFileName = saveFileEnter = saveFileCancel = nullptr;
    cb_create_in_folder_layer1 = cb_create_in_folder_layer2 = nullptr;
}

} // namespace

} // namespace full_osk

gboolean create_folder_function(GtkWidget *button, GdkEventButton *event, gpointer data)
{
    full_osk::run(data);
    return FALSE;
}

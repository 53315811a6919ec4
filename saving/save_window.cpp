// The save window: its widgets, the name check, the path it composes from
// disk, folders, name and type, and the usage line.
#include "saving/save_window.h"

#include "files/disk_usage.h"
#include "images/images.h"
#include "platform/free_name.h"
#include "platform/paths.h"
#include "saving/file_naming.h"
#include "saving/folder_choosers.h"
#include "saving/image_writers.h"
#include "saving/keyboard.h"
#include "saving/name_check.h"
#include "saving/savefile.h"
#include "settings/settings.h"
#include "shell/main_widgets.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"

#include <string>
#include <sys/stat.h>
#include <vector>

// Builds a modal dialog, keeps its widgets in globals and lets the signal handlers read those
// globals rather than their arguments. The disk, folder, name and type handlers compose a path and
// hand it to show_path, which fills save_filepath, the label and the state of the Save button.
// While the name is still the window's own proposal, show_path may first swap it for a free one,
// and the entry's "changed" then runs nested and shows the newer path. run_save_window creates the
// widgets, connects the handlers, sets the starting state and blocks until an answer comes. Null
// globals mean that no window is open, so they are cleared once the dialog is destroyed.
GtkWidget *saveFileWin = nullptr, *saveFileLayout = nullptr, *saveFileEnter = nullptr, *saveFileCancel = nullptr,
          *chooseDirLabel = nullptr, *saveFileType = nullptr;
GtkWidget *btn_img_type[IMG_TYPES_COUNT] = {};
// Indexed by the value getFileBits takes: 0 for 8 bit, 1 for 16 bit.
GtkWidget *btn_img_type_bit[2] = {};
GtkWidget *btn_internal = nullptr, *btn_usb = nullptr;
// The three combos are nested folder levels, each filled from the choice above it. The first entry
// of a combo adds no folder to the path.
GtkWidget *lb_save_in_folder = nullptr, *cb_save_in_folder = nullptr, *cb_save_in_folder_layer1 = nullptr,
          *cb_save_in_folder_layer2 = nullptr;
GtkWidget *save_in_folder_hbox = nullptr, *lb_disk_usage = nullptr, *saveFileName = nullptr;


namespace {

const char kWindowBackground[] = "#000000";
const char kWhiteMarkup[] = "<span font_desc=\"Sans 10\" foreground=\"white\">%s</span>";
const char kGreenMarkup[] = "<span font_desc=\"Sans 10\" foreground=\"#00AA00\">%s</span>";
const char kSaveFileAt[] = "Save file at ";

// The key table places the keyboard's keys for a layout of exactly this size, so the two have to
// change together.
constexpr int kLayoutWidth = 800, kLayoutHeight = 436;
constexpr int kComboWidth = 144, kComboHeight = 25;
constexpr int kEntryWidth = 720, kEntryHeight = 25;

struct Place {
    int x, y;
};
// In img_types order. Only the rows 150 and 170 are usable: put_type_radio treats every y other
// than 150 as the lower row.
const Place kTypePlaces[IMG_TYPES_COUNT] = {{460, 150}, {540, 150}, {460, 170}, {540, 170}};
const Place kBitPlaces[2] = {{620, 150}, {620, 170}};
const char *const kBitLabels[2] = {"8 bit", "16 bit"};

// The type buttons' user data: 1 to 4 in img_types order.
int type_of_button_data(gpointer data) { return GPOINTER_TO_INT(data) - 1; }


GtkWidget *new_markup_label(const char *format, const char *text)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), escaped_markup(format, text).c_str());
    return label;
}

// A null group_member starts a new group, and GTK makes a group's first radio active. The text
// sits in a label of its own so that it can carry markup, and focus on click is off so that a tap
// does not take the focus from the name entry.
GtkWidget *new_radio(GtkWidget *group_member, const char *format, const char *text)
{
    GtkWidget *radio = group_member != nullptr ? gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(group_member))
                                               : gtk_radio_button_new(nullptr);
    gtk_container_add(GTK_CONTAINER(radio), new_markup_label(format, text));
    gtk_button_set_focus_on_click(GTK_BUTTON(radio), FALSE);
    set_widget_bg(radio);
    return radio;
}

// Puts a radio on the layout drawn at (x, y), in a touch box that spans
// the rows top to bottom: the room a finger has around it.
void put_radio(GtkLayout *layout, GtkWidget *radio, int x, int y, int top, int bottom)
{
    GtkWidget *box = touch_box_new(radio, 0, 0);
    // The box starts at top, so padding of y - top brings the radio back down to y: for y 32 and
    // top 23 that is 9 pixels. The cast needs the box's child to be an alignment.
    gtk_alignment_set_padding(GTK_ALIGNMENT(gtk_bin_get_child(GTK_BIN(box))), y - top, 0, 0, 0);
    gtk_widget_set_size_request(box, -1, bottom - top);
    gtk_layout_put(layout, box, x, top);
}

// The type and depth radios lie in two rows 20 pixels apart under the name
// entry (ending at 145): the lower row answers down to a finger's height,
// the upper one from below the entry to the lower row.
void put_type_radio(GtkLayout *layout, GtkWidget *radio, const Place &at)
{
    constexpr int kUpperRow = 150, kBelowEntry = 146, kLowerRow = 170;
    // The upper box runs from 146 to 171, 25 pixels with 4 of padding above the radio. The lower
    // box starts at 170 with no padding.
    if (at.y == kUpperRow)
        put_radio(layout, radio, at.x, at.y, kBelowEntry, kLowerRow + 1);
    else
        put_radio(layout, radio, at.x, at.y, kLowerRow, kLowerRow + kTouchSide);
}

GtkWidget *new_combo()
{
    GtkWidget *combo = gtk_combo_box_text_new();
    gtk_widget_set_size_request(combo, kComboWidth, kComboHeight);
    return combo;
}

// A null toggle counts as not active, so the handlers need no null check for each radio.
bool active(GtkWidget *toggle) { return toggle != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)); }

// Returns a copy, because the text GTK hands out belongs to the entry and does not outlast the
// next change of the name.
std::string entry_text()
{
    return saveFileName != nullptr ? gtk_entry_get_text(GTK_ENTRY(saveFileName)) : "";
}

const char *type_text() { return getFiletype != nullptr ? getFiletype : ""; }

// The folders run from the outermost level inwards; an empty list puts the file directly in the
// image store.
std::string store_path(const std::vector<std::string> &folders)
{
    return compose_save_path(kImageStorePath, folders, entry_text(), type_text());
}

std::string usb_path() { return compose_save_path(kUsbDiskRoot, {}, entry_text(), type_text()); }

// The first part of every name handler. The count is in characters, as the
// keyboard inserts at it.
void check_name()
{
    // A rejected last character is replaced by a space here, which runs the entry's "changed"
    // nested. Handlers therefore call this before they read the name for a path.
    if (saveFileName != nullptr)
        check_typed_name(GTK_ENTRY(saveFileName));
}

// The name the window proposed (the title or the time), and whether the
// entry still holds the window's proposal: once the operator types, the
// name is theirs, kept as typed (and asked about on Save if it exists).
std::string proposed_name;
bool name_proposed = false;
// The window itself is putting a name into the entry.
bool proposing = false;

// Uses lstat, so a symbolic link counts as taken even when its target is gone. Any failure of the
// call counts as not taken.
bool exists(const std::string &system_path)
{
    struct stat st;
    return lstat(sys_path(system_path).c_str(), &st) == 0;
}

// For the path just composed: the proposed name, or the next free one
// (NAME-1, NAME-2, ...) when the proposed name is taken in that folder with
// that type. Empty when there is nothing to propose.
std::string proposal_for(const std::string &path)
{
    // Only the folder part of path is used. With "/a/b/OLD.tiff" it is "/a/b/", slash included,
    // and the name and type are put on anew below.
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string folder = path.substr(0, slash + 1);
    const std::string extension = std::string(".") + type_text();
    // The search starts from proposed_name, not from the entry's text. After "GEL-1" in one
    // folder, a move to a folder without a GEL brings back plain "GEL" instead of building
    // "GEL-1-1".
    const std::string taken = folder + proposed_name + extension;
    if (!exists(taken))
        return proposed_name;
    gchar *free_path = get_available_filename(sys_path(taken).c_str());
    if (free_path == nullptr)
        return proposed_name;
    std::string name = free_path;
    g_free(free_path);
    // Cuts the free path back to a bare name: "/a/b/GEL-1.tiff" becomes "GEL-1.tiff", and dropping
    // the 5 bytes of ".tiff" leaves "GEL-1".
    name = name.substr(name.rfind('/') + 1);
    name.resize(name.size() - extension.size());
    // A name the entry could not hold stays the proposed one, asked about.
    return g_utf8_strlen(name.c_str(), -1) <= kSaveNameMax ? name : proposed_name;
}

// Puts the proposal for the path into the entry; TRUE when it changed the
// name, which composed the path anew.
bool propose_free_name(const std::string &path)
{
    // The proposing test ends the recursion: the nested "changed" comes back here through
    // show_path, gets false and shows its path.
    if (!name_proposed || proposing || saveFileName == nullptr)
        return false;
    const std::string name = proposal_for(path);
    // An unchanged name must give false, since no "changed" would run and the caller has to show
    // the path itself.
    if (name.empty() || name == entry_text())
        return false;
    // The flag has to surround the call, because "changed" runs inside it. Without the flag,
    // saveFileName_changed_edit would take the new text for the operator's typing and stop
    // proposing names.
    proposing = true;
    gtk_entry_set_text(GTK_ENTRY(saveFileName), name.c_str());
    proposing = false;
    return true;
}

// The last part of every name handler.
void show_path(const std::string &path)
{
    // The nested "changed" has already shown the path with the new name; going on would put the
    // old one back.
    if (propose_free_name(path))
        return;
    // Cuts a path that is too long to fit and always ends it with a null. The label is built from
    // this buffer, so the operator sees what was kept. Callers may pass save_filepath itself,
    // since path is then a separate string and the copy does not overlap.
    g_strlcpy(save_filepath, path.c_str(), sizeof save_filepath);
    if (chooseDirLabel != nullptr)
        gtk_label_set_text(GTK_LABEL(chooseDirLabel), (std::string(kSaveFileAt) + save_filepath).c_str());
    if (saveFileEnter != nullptr)
        gtk_widget_set_sensitive(saveFileEnter, !entry_text().empty());
}

// Position -1 is behind the last character, where the picture keyboard inserts.
void cursor_to_end()
{
    if (saveFileName != nullptr)
        gtk_editable_set_position(GTK_EDITABLE(saveFileName), -1);
}

// Hiding the box takes its label and combos off the screen but leaves their own shown or hidden
// state as it was.
void show_folder_row(bool shown)
{
    if (save_in_folder_hbox == nullptr)
        return;
    if (shown)
        gtk_widget_show(save_in_folder_hbox);
    else
        gtk_widget_hide(save_in_folder_hbox);
}

// Runs after the dialog is destroyed, when these pointers no longer lead to widgets. A widget
// global added to the window must be reset here too, or the null tests in the handlers let a dead
// pointer through.
void clear_window_globals()
{
    saveFileWin = saveFileLayout = saveFileEnter = saveFileCancel = chooseDirLabel = saveFileType = nullptr;
    for (GtkWidget *&w : btn_img_type)
        w = nullptr;
    for (GtkWidget *&w : btn_img_type_bit)
        w = nullptr;
    btn_internal = btn_usb = nullptr;
    lb_save_in_folder = cb_save_in_folder = cb_save_in_folder_layer1 = cb_save_in_folder_layer2 = nullptr;
    save_in_folder_hbox = lb_disk_usage = saveFileName = nullptr;
}

} // namespace

void set_widget_bg(GtkWidget *widget)
{
    set_widget_background(widget, "black", GTK_STATE_ACTIVE);
    set_widget_background(widget, "black", GTK_STATE_PRELIGHT);
}

// The handler of the first folder combo, also called directly after a change of disk or type and
// when the window opens. It composes the path for the first level and then empties or refills the
// levels below.
void saveFileName_changed(GtkComboBox *combo, gpointer data)
{
    if (saveFileWin == nullptr)
        return;
    check_name();
    // Files on the USB disk go to its root, so the folder combos are not consulted.
    if (disk_selection == 1) {
        show_path(usb_path());
        gtk_widget_hide(cb_save_in_folder_layer1);
        empty_combo(cb_save_in_folder_layer1);
    } else if (combo_active_index(cb_save_in_folder) <= 0) {
        show_path(store_path({}));
        gtk_widget_hide(cb_save_in_folder_layer1);
        empty_combo(cb_save_in_folder_layer1);
        gtk_widget_hide(cb_save_in_folder_layer2);
        empty_combo(cb_save_in_folder_layer2);
    } else {
        // The path is set before the lower combo is touched, because the level-2 handler shows
        // save_filepath again whenever its combo has no selection.
        show_path(store_path({combo_active_text(cb_save_in_folder)}));
        gtk_widget_show(cb_save_in_folder_layer1);
        empty_combo(cb_save_in_folder_layer1);
        // Selecting "[child]" runs the level-2 handler.
        combo_box_text_append_folders_Layer2(cb_save_in_folder_layer1, cb_save_in_folder);
    }
    cursor_to_end();
}

void saveFileName_changed_Layer1(GtkComboBox *combo, gpointer data)
{
    if (saveFileWin == nullptr)
        return;
    check_name();
    const int index = combo_active_index(cb_save_in_folder_layer1);
    // The first entry means staying in the folder chosen above. With A above, index 0 gives {A},
    // and a later entry B gives {A, B} and opens the third level.
    if (index == 0) {
        show_path(store_path({combo_active_text(cb_save_in_folder)}));
        gtk_widget_hide(cb_save_in_folder_layer2);
        empty_combo(cb_save_in_folder_layer2);
    } else if (index > 0) {
        show_path(store_path({combo_active_text(cb_save_in_folder), combo_active_text(cb_save_in_folder_layer1)}));
        gtk_widget_show(cb_save_in_folder_layer2);
        empty_combo(cb_save_in_folder_layer2);
        combo_box_text_append_folders_Layer3(cb_save_in_folder_layer2, cb_save_in_folder, cb_save_in_folder_layer1);
    } else {
        // Nothing is selected, as in an emptied combo. The path last composed stays, and the label
        // and Save button are refreshed from it.
        show_path(save_filepath);
    }
    cursor_to_end();
}

void saveFileName_changed_Layer2(GtkComboBox *combo, gpointer data)
{
    if (saveFileWin == nullptr)
        return;
    check_name();
    const int index = combo_active_index(cb_save_in_folder_layer2);
    if (index == 0)
        show_path(store_path({combo_active_text(cb_save_in_folder), combo_active_text(cb_save_in_folder_layer1)}));
    else if (index > 0)
        show_path(store_path({combo_active_text(cb_save_in_folder), combo_active_text(cb_save_in_folder_layer1),
                              combo_active_text(cb_save_in_folder_layer2)}));
    else
        show_path(save_filepath);
    cursor_to_end();
}

void saveFileName_changed_edit(GtkEditable *editable, gpointer data)
{
    if (saveFileWin == nullptr)
        return;
    // Any edit not made by the window makes the name the operator's own, and it stays so until the
    // window is opened again.
    if (!proposing)
        name_proposed = false;
    check_name();
    if (disk_selection == 1) {
        show_path(usb_path());
        return;
    }
    std::vector<std::string> folders;
    GtkWidget *const levels[] = {cb_save_in_folder, cb_save_in_folder_layer1, cb_save_in_folder_layer2};
    for (GtkWidget *level : levels) {
        // Stops at the first level without a folder, so a choice left in a deeper combo cannot
        // join the path: A, then the first entry, then C gives {A}.
        if (combo_active_index(level) <= 0)
            break;
        folders.push_back(combo_active_text(level));
    }
    show_path(store_path(folders));
}

void save_disk_toggled(GtkToggleButton *button, gpointer data)
{
    if (btn_usb == nullptr || btn_internal == nullptr)
        return;
    const int before = disk_selection;
    if (active(btn_usb)) {
        if (!hasUSBdisk()) {
            // Selecting the internal button again toggles both buttons, and
            // that toggle settles the choice.
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_internal), TRUE);
            return;
        }
        disk_selection = 1;
    } else if (active(btn_internal)) {
        disk_selection = 0;
    }
    // Both radios are connected, so one switch runs this handler twice. The run that finds the
    // choice already settled stops here.
    if (disk_selection == before)
        return;
    saveFileName_changed(GTK_COMBO_BOX(cb_save_in_folder), nullptr);
    refresh_disk_usage();
    show_folder_row(disk_selection == 0);
}

// Runs for the depth radios too, where the loop finds the same type again. If no type is active in
// the middle of a switch, getFiletype keeps its value.
void FileType_change(GtkToggleButton *button, gpointer data)
{
    if (saveFileWin == nullptr)
        return;
    for (int i = 0; i < IMG_TYPES_COUNT; ++i) {
        if (active(btn_img_type[i])) {
            getFiletype = img_types[i];
            break;
        }
    }
    saveFileName_changed(GTK_COMBO_BOX(cb_save_in_folder), nullptr);
}

gboolean check_savefilebit_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    const int type = type_of_button_data(data);
    if (type < 0 || type >= IMG_TYPES_COUNT || btn_img_type_bit[0] == nullptr)
        return TRUE;
    // Returning TRUE keeps GTK's own press handling from running, so the radio has to be activated
    // by hand. This runs FileType_change before the depth radios are adjusted.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), TRUE);
    const bool deep = type == IMG_TYPE_TIFF || type == IMG_TYPE_PNG;
    gtk_widget_set_sensitive(btn_img_type_bit[0], TRUE);
    gtk_widget_set_sensitive(btn_img_type_bit[1], deep);
    // JPEG and BMP are written in 8 bit only. Activating that radio sets getFileBits to 0 through
    // FileBits_changed, and going back to TIFF or PNG does not bring 16 bit back.
    if (!deep)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_img_type_bit[0]), TRUE);
    return TRUE;
}

void FileBits_changed(GtkToggleButton *button, gpointer data)
{
    if (active(btn_img_type_bit[0]))
        getFileBits = 0;
    else if (active(btn_img_type_bit[1]))
        getFileBits = 1;
}

// Follows disk_selection, so a caller that changes the disk sets that first, as save_disk_toggled
// does.
void refresh_disk_usage()
{
    if (lb_disk_usage == nullptr)
        return;
    long long used, total;
    if (disk_selection == 1) {
        stat_usb();
        used = get_du_usb();
        total = get_size_usb();
    } else {
        used = get_du_internal();
        total = get_size_internal();
    }
    gtk_label_set_markup(GTK_LABEL(lb_disk_usage), disk_usage_markup(used, total).c_str());
}

// Has to run while the window is open, because the name comes from the entry and is empty
// afterwards. The other values come from globals that outlive the window.
SaveChoice current_save_choice()
{
    return {entry_text(), save_filepath, disk_selection, filetype_index(getFiletype), getFileBits};
}

// Blocks in a nested main loop until the dialog is answered, so the handlers connected here run
// inside this call. The window's globals are valid only until it returns.
gint run_save_window(int y, const std::string &name)
{
    saveFileWin = gtk_dialog_new();
    gtk_window_set_modal(GTK_WINDOW(saveFileWin), TRUE);
    if (mainwin != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(saveFileWin), GTK_WINDOW(mainwin));
    gtk_dialog_set_has_separator(GTK_DIALOG(saveFileWin), FALSE);
    // Its layout is the screen's width: nothing may be added around it.
    make_dialog_flush(saveFileWin);
    gtk_window_move(GTK_WINDOW(saveFileWin), 0, y);
    set_widget_background(saveFileWin, kWindowBackground);

    saveFileLayout = gtk_layout_new(nullptr, nullptr);
    gtk_widget_set_size_request(saveFileLayout, kLayoutWidth, kLayoutHeight);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(saveFileWin))), saveFileLayout, TRUE, TRUE, 0);
    GtkLayout *layout = GTK_LAYOUT(saveFileLayout);
    // Put in first, so that the widgets placed later are drawn over it.
    gtk_layout_put(layout, gtk_image_new_from_pixbuf(key_bg_image), 0, 0);

    btn_internal = new_radio(nullptr, kGreenMarkup, "Internal disk");
    btn_usb = new_radio(btn_internal, kGreenMarkup, "External USB");
    // Above the folder row (64) there is room for a finger's height.
    put_radio(layout, btn_internal, 50, 32, 32 - 9, 32 - 9 + kTouchSide);
    put_radio(layout, btn_usb, 190, 32, 32 - 9, 32 - 9 + kTouchSide);

    save_in_folder_hbox = gtk_hbox_new(FALSE, 4);
    lb_save_in_folder = new_markup_label(kGreenMarkup, "Save in folder:");
    cb_save_in_folder = new_combo();
    cb_save_in_folder_layer1 = new_combo();
    cb_save_in_folder_layer2 = new_combo();
    for (GtkWidget *w : {lb_save_in_folder, cb_save_in_folder, cb_save_in_folder_layer1, cb_save_in_folder_layer2})
        gtk_box_pack_start(GTK_BOX(save_in_folder_hbox), w, FALSE, FALSE, 0);
    gtk_layout_put(layout, save_in_folder_hbox, 50, 64);

    chooseDirLabel = gtk_label_new(nullptr);
    PangoFontDescription *font = pango_font_description_from_string("Sans 10");
    gtk_widget_modify_font(chooseDirLabel, font);
    GdkColor white;
    gdk_color_parse("white", &white);
    gtk_widget_modify_fg(chooseDirLabel, GTK_STATE_NORMAL, &white);
    gtk_layout_put(layout, chooseDirLabel, 50, 100);

    saveFileName = gtk_entry_new();
    // GTK cuts longer text off. proposal_for checks a numbered name against the same limit,
    // counted in characters as well.
    gtk_entry_set_max_length(GTK_ENTRY(saveFileName), kSaveNameMax);
    gtk_widget_set_size_request(saveFileName, kEntryWidth, kEntryHeight);
    gtk_widget_modify_font(saveFileName, font);
    pango_font_description_free(font);
    gtk_layout_put(layout, saveFileName, 50, 120);

    lb_disk_usage = gtk_label_new(nullptr);
    gtk_layout_put(layout, lb_disk_usage, 50, 150);

    saveFileType = new_markup_label(kWhiteMarkup, "Image type:");
    gtk_layout_put(layout, saveFileType, 350, 150);
    for (int i = 0; i < IMG_TYPES_COUNT; ++i) {
        btn_img_type[i] = new_radio(i == 0 ? nullptr : btn_img_type[0], kWhiteMarkup, img_types[i]);
        put_type_radio(layout, btn_img_type[i], kTypePlaces[i]);
    }
    for (int i = 0; i < 2; ++i) {
        btn_img_type_bit[i] = new_radio(i == 0 ? nullptr : btn_img_type_bit[0], kWhiteMarkup, kBitLabels[i]);
        put_type_radio(layout, btn_img_type_bit[i], kBitPlaces[i]);
    }

    saveFileEnter = gtk_button_new_with_label("Save");
    gtk_button_set_image(GTK_BUTTON(saveFileEnter), gtk_image_new_from_stock(GTK_STOCK_APPLY, GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_sensitive(saveFileEnter, FALSE);
    gtk_layout_put(layout, saveFileEnter, 600, 400);
    saveFileCancel = gtk_button_new_with_label("Cancel");
    gtk_button_set_image(GTK_BUTTON(saveFileCancel), gtk_image_new_from_stock(GTK_STOCK_CANCEL, GTK_ICON_SIZE_BUTTON));
    gtk_layout_put(layout, saveFileCancel, 700, 400);

    // The layout, the entry and the Save button must exist by now, as they become the keyboard's
    // targets.
    build_keyboard(saveFileLayout, saveFileName, saveFileEnter, keyboard_variant_save);

    // Filled before its "changed" is connected, so that filling it does not run the handler in a
    // half-prepared window.
    combo_box_text_append_folders(cb_save_in_folder);
    g_signal_connect(cb_save_in_folder, "changed", G_CALLBACK(saveFileName_changed), nullptr);
    g_signal_connect(cb_save_in_folder_layer1, "changed", G_CALLBACK(saveFileName_changed_Layer1), nullptr);
    g_signal_connect(cb_save_in_folder_layer2, "changed", G_CALLBACK(saveFileName_changed_Layer2), nullptr);
    g_signal_connect(saveFileName, "changed", G_CALLBACK(saveFileName_changed_edit), nullptr);
    g_signal_connect(btn_internal, "toggled", G_CALLBACK(save_disk_toggled), nullptr);
    g_signal_connect(btn_usb, "toggled", G_CALLBACK(save_disk_toggled), nullptr);
    for (int i = 0; i < IMG_TYPES_COUNT; ++i) {
        g_signal_connect(btn_img_type[i], "toggled", G_CALLBACK(FileType_change), nullptr);
        g_signal_connect(btn_img_type[i], "button-press-event", G_CALLBACK(check_savefilebit_clicked),
                         GINT_TO_POINTER(i + 1));
    }
    for (GtkWidget *bit : btn_img_type_bit) {
        g_signal_connect(bit, "toggled", G_CALLBACK(FileType_change), nullptr);
        g_signal_connect(bit, "toggled", G_CALLBACK(FileBits_changed), nullptr);
    }
    g_signal_connect(saveFileEnter, "clicked", G_CALLBACK(button_saveFileEnter_clicked), nullptr);
    g_signal_connect(saveFileCancel, "clicked", G_CALLBACK(button_saveFileCancel_clicked), nullptr);

    proposed_name = name;
    proposing = true;
    gtk_entry_set_text(GTK_ENTRY(saveFileName), name.c_str());
    proposing = false;
    // Set only after the first text is in. From here on, each path composed below may replace the
    // name with a free one for its folder and type.
    name_proposed = true;
    // If the USB disk chosen earlier is gone, save_disk_toggled switches back to the internal disk
    // and sets disk_selection to 0.
    if (disk_selection == 1)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_usb), TRUE);
    const int type = filetype_index(getFiletype);
    if (type >= 0)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_img_type[type]), TRUE);
    // The type carries over in getFiletype, but the depth starts from the setting each time; any
    // value other than 0 means 16 bit.
    const int bits = i_def_img_type_bit != 0 ? 1 : 0;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_img_type_bit[bits]), TRUE);
    if (type == IMG_TYPE_JPEG || type == IMG_TYPE_BMP)
        gtk_widget_set_sensitive(btn_img_type_bit[1], FALSE);
    // Needed for 8 bit: its radio is already active as the first of its group, so activating it
    // emits no "toggled" and getFileBits would keep the previous window's value.
    getFileBits = bits;

    // Called directly for the same reason: when the starting state equals the radios' initial one,
    // no handler has filled the usage line or settled the path.
    refresh_disk_usage();
    saveFileName_changed(GTK_COMBO_BOX(cb_save_in_folder), nullptr);
    gtk_widget_show_all(saveFileWin);
    // gtk_widget_show_all has also shown the combos that the handler had hidden, so the hiding has
    // to follow it.
    gtk_widget_hide(cb_save_in_folder_layer1);
    gtk_widget_hide(cb_save_in_folder_layer2);
    show_folder_row(disk_selection == 0);

    // Save and Cancel sit in the layout, not among the dialog's action widgets, so a click gives
    // no response by itself; it has to come from their "clicked" handlers.
    const gint response = gtk_dialog_run(GTK_DIALOG(saveFileWin));
    gtk_widget_destroy(saveFileWin);
    clear_window_globals();
    name_proposed = false;
    return response;
}

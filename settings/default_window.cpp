/*
 * Runs the modal window of default settings and the second one that Restore opens, pre-filled from
 * the Restore set. Both take the same path: a StartValues is filled, build_controls makes the
 * widgets and leaves them in def_set, set_controls shows the values, and save_controls reads the
 * widgets back into the global settings, the timers and the file. The widget pointers are shared
 * state, good for one window at a time and nulled when that window is destroyed, so Save has to
 * read them before the destroy. Restore replaces the first window from inside its own run, and two
 * global flags tell the outer run how that ended.
 */
#include "settings/default_window.h"

#include "acquisition/live_texts.h"
#include "cabinet/auto_shutoff.h"
#include "camera/camera.h"
#include "files/full_osk.h"
#include "files/system_window.h"
#include "saving/image_types.h"
#include "saving/savefile.h"
#include "settings/default_checks.h"
#include "settings/factory_accounts.h"
#include "settings/restore_set.h"
#include "settings/settings.h"
#include "settings/web_login.h"
#include "shell/flags.h"
#include "shell/osk.h"
#include "shell/screen_notes.h"
#include "shell/settings_warning.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"

#include <algorithm>
#include <string>

// 1 while leaving the window has to put the old title back; 0 once a Save in the Restore window
// has made the new title final. run_default_set reads it after its dialog returns.
int run_def_oneflag = 0;
// 1 when Restore has already destroyed the first dialog and run the second. run_default_set then
// neither saves from the first nor destroys it again.
int bRestore_setAgain_flg = 0;
GtkWidget *en_def_username = nullptr, *en_def_password = nullptr, *en_def_title = nullptr;
// The depth radios: [0] is 8 bit, [1] is 16 bit, so the index is the stored i_def_img_type_bit.
GtkWidget *swImgFileTypeBit[2] = {nullptr, nullptr};
// Borrowed pointers, no references: the dialog owns the widgets, and forget_controls clears this
// when the dialog is destroyed.
DefaultSetControls def_set = {};

namespace {

const char kBackground[] = "#00CCCC";
// Three pixels around every cell across; one above and below, so that the
// 26 rows and the buttons fit the 600 pixels of the screen.
constexpr guint kCellPaddingX = 3, kCellPaddingY = 1;
// Column 0 holds the row labels, 1 the first radio, 2 the second with what follows it; column 3 is
// reached by the wide rows and the separators.
constexpr int kColumns = 4;

// What the controls start from: the settings, or the Restore set.
struct StartValues {
    // The two functions below fill this struct by position. Many neighbours are plain ints, so a
    // field moved here without moving both lists still compiles and shows one setting in another's
    // control.
    int led, bg_led, date;
    int img_type, img_type_bit;
    int remember_exp;
    double integ_level;
    int exp_mode, interval;
    int remember_gain, gain;
    // Gamma is kept in tenths: 10 stands for 1.0.
    int remember_gamma, gamma;
    int satudet;
    // The first of each pair is a disable flag, nonzero selecting "Disable"; the i_ value beside
    // it is the limit in minutes.
    int roomlight, i_roomlight, bgled, i_bgled, whitelight, i_whitelight;
    int screensize;
    std::string username, password;
    // Also a disable flag: nonzero means Delete All is off.
    int deleteall;
    int title;
    std::string title_text;
    // The last three tell whether exposure, gain and gamma are ticked among the Add Info items;
    // they are not the values themselves.
    int addinfo, exposure, gain_stamp, gamma_stamp;
};

StartValues from_settings()
{
    return {b_def_led, b_def_bg_led, b_def_date, i_def_img_type, i_def_img_type_bit, b_remember_exp,
            i_def_integ_level, b_exp_mode, i_multi_exp_interval, b_remember_gain, i_def_gain, b_remember_gamma,
            i_def_gamma, b_def_satudet, b_def_roomlight, i_def_roomlight, b_def_bgled, i_def_bgled,
            b_def_whitelight, i_def_whitelight, i_def_screensize, c_def_username, c_def_password, b_def_deleteall,
            b_def_title, c_def_title, b_def_addinfo, b_def_exposure, b_def_gain, b_def_gamma};
}

StartValues from_restore_set()
{
    return {b_def_led_tmp, b_def_bg_led_tmp, b_def_date_tmp, i_def_img_type_tmp, i_def_img_type_bit_tmp,
            b_remember_exp_tmp, d_def_integ_level_tmp, b_exp_mode_tmp, i_multi_exp_interval_tmp,
            b_remember_gain_tmp, i_def_gain_tmp, b_remember_gamma_tmp, i_def_gamma_tmp, b_def_satudet_tmp,
            b_def_roomlight_tmp, i_def_roomlight_tmp, b_def_bgled_tmp, i_def_bgled_tmp, b_def_whitelight_tmp,
            i_def_whitelight_tmp, i_def_screensize_tmp, c_def_username_tmp, c_def_password_tmp,
            b_def_deleteall_tmp, b_def_title_tmp, c_def_title_tmp, b_def_addinfo_tmp, b_def_exposure_tmp,
            b_def_gain_tmp, b_def_gamma_tmp};
}

// A stored choice outside its group (the file's values are not range
// checked) shows as the group's first choice.
int choice_in_group(int stored, int choices)
{
    return stored >= 0 && stored < choices ? stored : 0;
}

// A null widget counts as not active, so a group that was never built reads as having no choice.
bool active(GtkWidget *toggle)
{
    return toggle != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle));
}

// Radios are only ever passed true here: turning one on turns off the rest of its group. The false
// case serves the check boxes.
void set_active(GtkWidget *toggle, bool on)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on ? TRUE : FALSE);
}

// The index of the first active radio of a group, or keep when none is.
int first_active(GtkWidget *const *radios, int count, int keep)
{
    // With radios 0 to 3 and the third one on this gives 2; with none on, the caller's present
    // setting comes back unchanged.
    for (int i = 0; i < count; ++i)
        if (active(radios[i]))
            return i;
    return keep;
}

// A null member starts a new group; otherwise the new radio joins that member's group and the two
// exclude each other.
GtkWidget *radio(GtkWidget *group_member, const char *label)
{
    return group_member == nullptr
               ? gtk_radio_button_new_with_label(nullptr, label)
               : gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(group_member), label);
}

// Lays widgets out by row number. It holds a bare pointer and frees nothing: the table belongs to
// the dialog once build_controls packs it, and this object may then go out of scope.
class Table {
public:
    Table() : table_(gtk_table_new(26, kColumns, FALSE)) {}
    GtkWidget *widget() const { return table_; }

    void label(int row, const char *text)
    {
        GtkWidget *l = gtk_label_new(text);
        gtk_misc_set_alignment(GTK_MISC(l), 1.0, 0.5);
        put(l, 0, 1, row);
    }
    // left and right are column edges, right being exclusive: (1, 2) fills column 1 alone, (2, 4)
    // fills columns 2 and 3. The child always takes a single row.
    void put(GtkWidget *child, int left, int right, int row)
    {
        gtk_table_attach(GTK_TABLE(table_), child, left, right, row, row + 1,
                         GtkAttachOptions(GTK_EXPAND | GTK_FILL), GtkAttachOptions(GTK_EXPAND | GTK_FILL),
                         kCellPaddingX, kCellPaddingY);
    }
    void separator(int row) { put(gtk_hseparator_new(), 0, kColumns, row); }

private:
    GtkWidget *table_;
};

GtkWidget *hbox(std::initializer_list<GtkWidget *> children)
{
    GtkWidget *box = gtk_hbox_new(FALSE, 0);
    for (GtkWidget *child : children)
        gtk_box_pack_start(GTK_BOX(box), child, FALSE, FALSE, 0);
    return box;
}

// The pixels an entry takes to show `text` whole in its face, with its
// frame and inner border and room for the cursor.
int width_to_show(GtkWidget *entry, const char *text)
{
    // The widget is not on screen yet, so its style must be resolved first; otherwise the font and
    // border read below would not be the theme's.
    gtk_widget_ensure_style(entry);
    PangoLayout *layout = gtk_widget_create_pango_layout(entry, text);
    int text_width = 0;
    pango_layout_get_pixel_size(layout, &text_width, nullptr);
    g_object_unref(layout);
    GtkBorder *inner = nullptr;
    gboolean interior_focus = TRUE;
    gint focus_width = 0;
    gtk_widget_style_get(entry, "inner-border", &inner, "interior-focus", &interior_focus, "focus-line-width",
                         &focus_width, nullptr);
    // The style gives null when no inner border is set; 4 then stands for two pixels on each side.
    // A border that is returned is a copy, hence the free.
    const int inner_width = inner != nullptr ? inner->left + inner->right : 4;
    if (inner != nullptr)
        gtk_border_free(inner);
    // The focus line takes room of its own only when it is drawn outside the frame. Example: text
    // of 40 pixels, thickness 2, interior focus and no inner border give 40 + 4 + 4 + 2 = 50.
    const int frame = gtk_widget_get_style(entry)->xthickness + (interior_focus ? 0 : focus_width);
    constexpr int kCursorRoom = 2;
    return text_width + 2 * frame + inner_width + kCursorRoom;
}

// The entry refuses direct typing; a touch on it goes to osk_handler. The check hangs on
// "changed", so it sees texts set by the program as well, which set_controls relies on.
GtkWidget *numeric_entry(void (*check)(GtkEditable *, gpointer))
{
    GtkWidget *entry = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 10);
    gtk_entry_set_alignment(GTK_ENTRY(entry), 0.5);
    // 48 x 22, or as wide as the longest value of them all needs: in the
    // program's face 48 pixels showed "30.00" of 30.000.
    gtk_widget_set_size_request(entry, std::max(48, width_to_show(entry, "30.000")), 22);
    g_signal_connect(entry, "button-release-event", G_CALLBACK(osk_handler), GINT_TO_POINTER(0));
    g_signal_connect(entry, "changed", G_CALLBACK(check), nullptr);
    return entry;
}

// mode is one of the TEXT_MODE_DEF_ values and reaches create_folder_function as its data, telling
// it which entry was touched. No check is attached: these texts are taken as they stand.
GtkWidget *text_entry(int mode, int width_chars, int width)
{
    GtkWidget *entry = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), width_chars);
    gtk_widget_set_size_request(entry, width, 22);
    g_signal_connect(entry, "button-release-event", G_CALLBACK(create_folder_function), GINT_TO_POINTER(mode));
    return entry;
}

// A row of two radios standing for 0 and 1: first in column 1, second (in
// a box with what follows it) in column 2.
void radio_row(Table &t, int row, const char *label, GtkWidget *&first, const char *first_label,
               GtkWidget *&second, const char *second_label, std::initializer_list<GtkWidget *> after = {})
{
    if (label != nullptr)
        t.label(row, label);
    // first and second are references to the caller's pointers, so this fills def_set directly.
    // The second radio is made from the first, which puts both in one group.
    first = radio(nullptr, first_label);
    second = radio(first, second_label);
    t.put(first, 1, 2, row);
    GtkWidget *box = hbox({second});
    for (GtkWidget *w : after)
        gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
    t.put(box, 2, 3, row);
}

void set_text(GtkWidget *entry, const std::string &text)
{
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
}

void build_controls(GtkWidget *dialog)
{
    DefaultSetControls &c = def_set;
    // Starts from nulls so that no pointer of an earlier window survives; the dialog is noted next
    // because forget_controls recognises its window by it.
    c = {};
    c.dialog = dialog;
    Table t;

    radio_row(t, 0, "Room light:", c.led_on, "ON", c.led_off, "OFF");
    radio_row(t, 1, "BG-LED light:", c.bg_led_on, "ON", c.bg_led_off, "OFF");

    t.label(2, "Primary file type:");
    // The box that holds these packs its children without spacing; the trailing blanks keep the
    // depth radios away from "jpeg" and "png".
    const char *const type_labels[4] = {"tiff", "jpeg             ", "bmp", "png             "};
    for (int i = 0; i < 4; ++i) {
        // The array order has to match the IMG_TYPE_ values: set_controls indexes it with the
        // stored type and Save stores the index it finds.
        c.file_type[i] = radio(i == 0 ? nullptr : c.file_type[0], type_labels[i]);
        set_widget_background(c.file_type[i], kBackground, GTK_STATE_PRELIGHT);
        // The data is the index plus one, so tiff is 1 and png is 4; check_filebit_clicked takes
        // the one off again.
        g_signal_connect(c.file_type[i], "button-press-event", G_CALLBACK(check_filebit_clicked),
                         GINT_TO_POINTER(i + 1));
    }
    swImgFileTypeBit[0] = radio(nullptr, "8  bit");
    swImgFileTypeBit[1] = radio(swImgFileTypeBit[0], "16 bit");
    t.put(c.file_type[0], 1, 2, 2);
    t.put(hbox({c.file_type[1], swImgFileTypeBit[0]}), 2, 3, 2);
    t.put(c.file_type[2], 1, 2, 3);
    t.put(hbox({c.file_type[3], swImgFileTypeBit[1]}), 2, 3, 3);
    t.separator(4);

    // Each numeric entry has to exist before its radio_row call, since the list of followers
    // copies the pointer at that moment.
    c.en_def_exposure = numeric_entry(en_def_exposure_check);
    radio_row(t, 5, "Exposure time:", c.exposure_last, "Last changed", c.exposure_default, "Default: ",
              {c.en_def_exposure, gtk_label_new("(0.001-30.000)")});
    c.en_def_exp_interval = numeric_entry(en_def_exp_interval_check);
    radio_row(t, 6, "Exposure mode:", c.mode_single, "Single", c.mode_multiple, "Multiple:",
              {c.en_def_exp_interval, gtk_label_new("% interval(0-50)")});
    c.en_def_gain = numeric_entry(en_def_gain_check);
    radio_row(t, 7, "Gain:", c.gain_last, "Last changed", c.gain_default, "Default: ",
              {c.en_def_gain, gtk_label_new("(0-255)")});
    c.en_def_gamma = numeric_entry(en_def_gamma_check);
    radio_row(t, 8, "Gamma:", c.gamma_last, "Last changed", c.gamma_default, "Default: ",
              {c.en_def_gamma, gtk_label_new("(0.1-2.4)")});
    t.separator(9);

    radio_row(t, 10, "Saturation detect:", c.satudet_on, "ON", c.satudet_off, "OFF");
    t.separator(11);

    t.label(12, "Auto shut off:");
    c.en_def_roomlight = numeric_entry(en_def_roomlight_check);
    radio_row(t, 13, "Room light", c.roomlight_disable, "Disable", c.roomlight_enable, "Enable:",
              {c.en_def_roomlight, gtk_label_new("min.(3-60)")});
    c.en_def_bgled = numeric_entry(en_def_bgled_check);
    radio_row(t, 14, "BG-LED", c.bgled_disable, "Disable", c.bgled_enable, "Enable:",
              {c.en_def_bgled, gtk_label_new("min.(3-60)")});
    c.en_def_whitelight = numeric_entry(en_def_whitelight_check);
    radio_row(t, 15, "White light plate", c.whitelight_disable, "Disable", c.whitelight_enable, "Enable:",
              {c.en_def_whitelight, gtk_label_new("min.(3-60)")});

    t.label(16, "Screen size:");
    // The index is the stored i_def_screensize: 0 is "Last changed", and n from 1 to 6 stands for
    // 40 + 10n percent, so 1 is 50% and 6 is 100%.
    const char *const size_labels[7] = {"Last changed", "50%     ", "60%", "70%  ", "80%     ", "90%", "100%"};
    for (int i = 0; i < 7; ++i)
        c.screen_size[i] = radio(i == 0 ? nullptr : c.screen_size[0], size_labels[i]);
    t.put(c.screen_size[0], 1, 2, 16);
    t.put(hbox({c.screen_size[1], c.screen_size[2], c.screen_size[3]}), 2, 4, 16);
    // Row 17 continues the group of row 16: all seven radios exclude each other although they sit
    // in three cells.
    t.put(hbox({c.screen_size[4], c.screen_size[5], c.screen_size[6]}), 2, 4, 17);
    t.separator(18);

    t.label(19, "Remote login:");
    en_def_username = text_entry(TEXT_MODE_DEF_USERNAME, 10, 100);
    en_def_password = text_entry(TEXT_MODE_DEF_PASSWORD, 10, 100);
    gtk_entry_set_visibility(GTK_ENTRY(en_def_password), FALSE);
    t.put(hbox({gtk_label_new("User name"), en_def_username, gtk_label_new("Password"), en_def_password}), 1, 4,
          19);
    radio_row(t, 20, "Delete All:", c.deleteall_disable, "Disable", c.deleteall_enable, "Enable ");
    t.separator(21);

    radio_row(t, 22, "Add Info:", c.addinfo_on, "ON", c.addinfo_off, "OFF");
    t.label(23, "Items");
    c.item_date = gtk_check_button_new_with_label("Date");
    c.item_title = gtk_check_button_new_with_label("Title");
    c.item_exposure = gtk_check_button_new_with_label("Exposure");
    c.item_gain = gtk_check_button_new_with_label("Gain");
    c.item_gamma = gtk_check_button_new_with_label("Gamma");
    t.put(hbox({c.item_date, c.item_title, c.item_exposure, c.item_gain, c.item_gamma}), 1, 3, 23);
    t.label(24, "Title");
    en_def_title = text_entry(TEXT_MODE_DEF_TITLE, 60, 150);
    t.put(en_def_title, 1, 3, 24);
    t.separator(25);

    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), t.widget(), TRUE, TRUE, 0);

    // The keyboard is given the addresses of the three pointers, not the widgets, and
    // forget_controls nulls those same pointers when the window goes.
    full_osk_set_entry_target(TEXT_MODE_DEF_USERNAME, &en_def_username);
    full_osk_set_entry_target(TEXT_MODE_DEF_PASSWORD, &en_def_password);
    full_osk_set_entry_target(TEXT_MODE_DEF_TITLE, &en_def_title);
}

// The one rule for which types are limited to 8 bit, shared by the opening state in set_controls
// and by a press on a type radio.
bool type_without_16_bit(int type)
{
    return type == IMG_TYPE_JPEG || type == IMG_TYPE_BMP;
}

void set_controls(const StartValues &v)
{
    DefaultSetControls &c = def_set;
    // The value picks which radio of the pair to turn on, since a radio cannot simply be turned
    // off.
    set_active(v.led ? c.led_on : c.led_off, true);
    set_active(v.bg_led ? c.bg_led_on : c.bg_led_off, true);
    const int type = choice_in_group(v.img_type, 4);
    set_active(c.file_type[type], true);
    set_active(swImgFileTypeBit[choice_in_group(v.img_type_bit, 2)], true);
    // Setting a radio from code sends no button press, so check_filebit_clicked does not run and
    // the 16 bit radio has to be greyed here.
    if (type_without_16_bit(type))
        gtk_widget_set_sensitive(swImgFileTypeBit[1], FALSE);
    set_active(v.remember_exp ? c.exposure_last : c.exposure_default, true);
    set_active(v.exp_mode ? c.mode_multiple : c.mode_single, true);
    set_active(v.remember_gain ? c.gain_last : c.gain_default, true);
    set_active(v.remember_gamma ? c.gamma_last : c.gamma_default, true);
    set_active(v.satudet ? c.satudet_on : c.satudet_off, true);
    // These three flags mean "disabled", so a nonzero one selects the first radio of its row,
    // "Disable".
    set_active(v.roomlight ? c.roomlight_disable : c.roomlight_enable, true);
    set_active(v.bgled ? c.bgled_disable : c.bgled_enable, true);
    set_active(v.whitelight ? c.whitelight_disable : c.whitelight_enable, true);
    set_active(c.screen_size[choice_in_group(v.screensize, 7)], true);
    set_active(v.deleteall ? c.deleteall_disable : c.deleteall_enable, true);
    set_active(v.addinfo ? c.addinfo_on : c.addinfo_off, true);
    set_active(c.item_date, v.date != 0);
    set_active(c.item_title, v.title != 0);
    set_active(c.item_exposure, v.exposure != 0);
    set_active(c.item_gain, v.gain_stamp != 0);
    set_active(c.item_gamma, v.gamma_stamp != 0);

    // The entries' checks run on these texts as well: a stored value out of
    // range opens kept to the range.
    set_text(c.en_def_exposure, opening_exposure_text(v.integ_level));
    set_text(c.en_def_exp_interval, std::to_string(v.interval));
    // A stored gain of 300 goes in as "300", and the entry's check turns it into "255" before the
    // window is shown.
    set_text(c.en_def_gain, std::to_string(v.gain));
    set_text(c.en_def_gamma, opening_gamma_text(v.gamma));
    set_text(c.en_def_roomlight, std::to_string(v.i_roomlight));
    set_text(c.en_def_bgled, std::to_string(v.i_bgled));
    set_text(c.en_def_whitelight, std::to_string(v.i_whitelight));
    set_text(en_def_username, v.username);
    set_text(en_def_password, v.password);
    set_text(en_def_title, v.title_text);
}

GtkWidget *new_window()
{
    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(dialog, kBackground);
    return dialog;
}

GtkWidget *add_action(GtkWidget *dialog, const char *label, gint response)
{
    return gtk_dialog_add_button(GTK_DIALOG(dialog), label, response);
}

// The text of a non-empty entry, or null.
const char *filled(GtkWidget *entry)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
    return text != nullptr && *text != '\0' ? text : nullptr;
}

// N is deduced from the array, so the copy is cut to the field and always terminated: a 16-byte
// field keeps 15 bytes. An empty entry leaves the old text in place.
template <std::size_t N>
void take_text(char (&field)[N], GtkWidget *entry)
{
    if (const char *text = filled(entry))
        g_strlcpy(field, text, N);
}

// The reason write_default gave, while Save listens for it itself.
std::string store_failure;
// Kept apart from the text because a failure may come without a reason; an empty store_failure
// therefore does not mean success.
bool store_failed = false;
// Matches the handler's plain function type, which carries no user data; that is why the result
// goes into the two variables above.
void note_store_failure(const char *reason)
{
    store_failed = true;
    store_failure = reason != nullptr ? reason : "";
}

// Writes the file; a file that cannot be written leaves the values in force
// for this run, and the operator who asked for the store is told so.
void store_settings()
{
    // The usual handler is set aside only for this one write and put back before any message
    // opens, so failures reported from elsewhere during the message still reach it.
    void (*installed)(const char *) = settings_not_stored_handler;
    store_failed = false;
    settings_not_stored_handler = note_store_failure;
    write_default();
    settings_not_stored_handler = installed;
    if (store_failed)
        run_settings_not_stored_message(store_failure.c_str());
    else
        show_transient_note("Settings saved.");
}

// One auto shut-off timer: its two widgets, the two stored settings and the running timer's state.
// The widgets are member pointers because def_set is refilled for every window, while this table
// is constant.
struct ShutOff {
    GtkWidget *DefaultSetControls::*disable;
    GtkWidget *DefaultSetControls::*entry;
    int *disabled;
    int *minutes;
    std::atomic<int> *timerflag, *cnt, *cntmax;
};

// save_controls indexes this table together with its disabled_before array of three, so a fourth
// timer needs that array and its loops enlarged too.
const ShutOff kShutOffs[] = {
    {&DefaultSetControls::roomlight_disable, &DefaultSetControls::en_def_roomlight, &b_def_roomlight,
     &i_def_roomlight, &roomlight_timerflag, &roomlight_cnt, &roomlight_cntmax},
    {&DefaultSetControls::bgled_disable, &DefaultSetControls::en_def_bgled, &b_def_bgled, &i_def_bgled,
     &bgled_timerflag, &bgled_cnt, &bgled_cntmax},
    {&DefaultSetControls::whitelight_disable, &DefaultSetControls::en_def_whitelight, &b_def_whitelight,
     &i_def_whitelight, &whitelight_timerflag, &whitelight_cnt, &whitelight_cntmax},
};

// Save: the controls applied to the running system in this order, the web
// login set, the file written.
void save_controls(bool restore_window)
{
    const DefaultSetControls &c = def_set;
    // Copied before the flags are overwritten below; the comparison that decides on restarting a
    // count needs the old ones.
    int disabled_before[3];
    for (int i = 0; i < 3; ++i)
        disabled_before[i] = *kShutOffs[i].disabled;

    b_def_led = active(c.led_on);
    b_def_bg_led = active(c.bg_led_on);
    b_exp_mode = active(c.mode_multiple);
    b_remember_gain = active(c.gain_last);
    b_remember_gamma = active(c.gamma_last);
    b_def_satudet = active(c.satudet_on);
    for (const ShutOff &s : kShutOffs)
        *s.disabled = active(c.*s.disable);

    for (int i = 0; i < 3; ++i) {
        // The count restarts only when the timer was switched on or off. If just the limit moves,
        // say from 10 to 20 minutes at count 300, the count stays at 300 and the new maximum
        // becomes 1200.
        const ShutOff &s = kShutOffs[i];
        *s.timerflag = *s.disabled ? 0 : 1;
        if ((*s.disabled != 0) != (disabled_before[i] != 0))
            *s.cnt = 0;
    }

    i_def_img_type = first_active(c.file_type, 4, i_def_img_type);
    if (active(swImgFileTypeBit[0]))
        i_def_img_type_bit = 0;
    else if (active(swImgFileTypeBit[1]))
        i_def_img_type_bit = 1;
    // Has to follow the new i_def_img_type, from which it derives getFiletype.
    updateSaveFileType();

    b_remember_exp = active(c.exposure_last);

    if (const char *text = filled(c.en_def_exposure))
        i_def_integ_level = saved_exposure(text);
    if (const char *text = filled(c.en_def_exp_interval))
        i_multi_exp_interval = saved_interval(text);
    if (const char *text = filled(c.en_def_gain))
        i_def_gain = saved_gain(text);
    if (const char *text = filled(c.en_def_gamma))
        i_def_gamma = saved_gamma_tenths(text);
    // The window has no control for this value, so the Restore set's one is taken over only when
    // that window is saved.
    if (restore_window)
        d_saturation = d_saturation_tmp;

    b_saturated = b_def_satudet != 0;
    // Rung after the flag is set, so that the worker wakes to the new value.
    ring_camera_worker();

    // The minutes are stored even for a disabled timer, so enabling it later starts from what was
    // entered. The maximum counts 60 to the minute: 10 minutes give 600.
    for (const ShutOff &s : kShutOffs) {
        if (const char *text = filled(c.*s.entry)) {
            *s.minutes = saved_shutoff_minutes(text);
            *s.cntmax = *s.minutes * 60;
        }
    }

    // Without an active radio the present size stays, so a stored value is never replaced by a
    // made-up index.
    i_def_screensize = first_active(c.screen_size, 7, i_def_screensize);

    take_text(c_def_username, en_def_username);
    take_text(c_def_password, en_def_password);
    // A name the script refuses (a hand-edited file's ":" or empty name)
    // leaves the web server's login as it was: said once Save is done.
    const std::string web_login_failure = update_web_login(c_def_username, c_def_password);

    b_def_deleteall = active(c.deleteall_disable);
    sys_setup_disk_buttons(disk_selection == 0);

    b_def_addinfo = active(c.addinfo_on);
    b_def_date = active(c.item_date);
    b_def_title = active(c.item_title);
    b_def_exposure = active(c.item_exposure);
    b_def_gain = active(c.item_gain);
    b_def_gamma = active(c.item_gamma);

    take_text(c_def_title, en_def_title);
    overlay_sync_title();

    // Stands after all the assignments because write_default takes no arguments: the file can only
    // get what the globals hold by now. The web login message waits until the outcome of the store
    // has been shown.
    store_settings();
    if (!web_login_failure.empty())
        run_red_message(GTK_BUTTONS_OK, escaped_markup("<span foreground=\"white\">The web login was not changed.\n"
                                                       "%s</span>",
                                                       web_login_failure.c_str())
                                            .c_str());
}

// Returns the title to the copy run_default_set made before it read the settings file, and has the
// overlay follow. Both windows use that same copy.
void put_title_back()
{
    g_strlcpy(c_def_title, c_def_title_old, sizeof c_def_title);
    overlay_sync_title();
}

void forget_controls(GtkWidget *dialog)
{
    // A dialog that is not the current one must not wipe the pointers of the window that took its
    // place.
    if (def_set.dialog != dialog)
        return;
    def_set = {};
    en_def_username = en_def_password = en_def_title = nullptr;
    swImgFileTypeBit[0] = swImgFileTypeBit[1] = nullptr;
}

void on_destroy(GtkWidget *dialog, gpointer)
{
    forget_controls(dialog);
}

GtkWidget *build_window(const StartValues &values, bool restore_window)
{
    GtkWidget *dialog = new_window();
    build_controls(dialog);
    // Connected as soon as the controls exist, so every way the dialog can be destroyed, Restore's
    // included, clears the pointers.
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), nullptr);
    set_controls(values);
    // In the Restore window 16 bit starts greyed whatever the type; a press on tiff or png makes
    // it available again.
    if (restore_window)
        gtk_widget_set_sensitive(swImgFileTypeBit[1], FALSE);

    DefaultSetControls &c = def_set;
    // Only the first window offers the SSH reset, and below, Restore is greyed in the second, so
    // the windows nest no deeper than two.
    if (!restore_window) {
        c.ssh_button = add_action(dialog, "SSH password default", GTK_RESPONSE_APPLY);
        g_signal_connect(c.ssh_button, "clicked", G_CALLBACK(btn_SSH_clicked), dialog);
    }
    c.restore_button = add_action(dialog, "Restore", GTK_RESPONSE_APPLY);
    if (restore_window)
        gtk_widget_set_sensitive(c.restore_button, FALSE);
    else
        g_signal_connect(c.restore_button, "clicked", G_CALLBACK(btn_restore_clicked), dialog);
    c.save_button = add_action(dialog, GTK_STOCK_SAVE, GTK_RESPONSE_OK);
    c.cancel_button = add_action(dialog, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL);
    return dialog;
}

// The shared body of the checks while typing. An empty text is left alone, so that an entry can be
// cleared before a new number is typed.
void check_entry(GtkEditable *editable, DefaultEntry kind)
{
    const char *text = gtk_entry_get_text(GTK_ENTRY(editable));
    if (text == nullptr || *text == '\0')
        return;
    const std::string shown = checked_entry_text(kind, text);
    // Setting the text raises "changed" and enters this function again; writing only when the text
    // differs is what ends that recursion.
    if (shown != text)
        gtk_entry_set_text(GTK_ENTRY(editable), shown.c_str());
    gtk_editable_set_position(editable, 0);
}

} // namespace

void en_def_exposure_check(GtkEditable *entry, gpointer) { check_entry(entry, DefaultEntry::Exposure); }
void en_def_exp_interval_check(GtkEditable *entry, gpointer) { check_entry(entry, DefaultEntry::Interval); }
void en_def_gain_check(GtkEditable *entry, gpointer) { check_entry(entry, DefaultEntry::Gain); }
void en_def_gamma_check(GtkEditable *entry, gpointer) { check_entry(entry, DefaultEntry::Gamma); }
void en_def_roomlight_check(GtkEditable *entry, gpointer) { check_entry(entry, DefaultEntry::ShutOff); }
void en_def_bgled_check(GtkEditable *entry, gpointer) { check_entry(entry, DefaultEntry::ShutOff); }
void en_def_whitelight_check(GtkEditable *entry, gpointer) { check_entry(entry, DefaultEntry::ShutOff); }

// Returning TRUE keeps the press from the radio's own handling, so the radio has to be turned on
// here. For jpeg or bmp the choice also moves to 8 bit, so a greyed 16 bit does not stay selected.
gboolean check_filebit_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    set_active(widget, true);
    if (swImgFileTypeBit[0] == nullptr || swImgFileTypeBit[1] == nullptr)
        return TRUE;
    const int type = GPOINTER_TO_INT(data) - 1;
    if (type_without_16_bit(type)) {
        // 8 bit is available for every type; only the 16 bit radio follows the type.
        gtk_widget_set_sensitive(swImgFileTypeBit[0], TRUE);
        gtk_widget_set_sensitive(swImgFileTypeBit[1], FALSE);
        set_active(swImgFileTypeBit[0], true);
    } else {
        gtk_widget_set_sensitive(swImgFileTypeBit[0], TRUE);
        gtk_widget_set_sensitive(swImgFileTypeBit[1], TRUE);
    }
    return TRUE;
}

void btn_SSH_clicked(GtkButton *button, gpointer data)
{
    // The window's own answer to the response button came first: the
    // question and the outcome show over it, and it closes after them.
    ask_and_restore_factory_accounts();
}

// The dialog's own click handling came first, so the outer run already holds GTK_RESPONSE_APPLY
// when the dialog is destroyed here. The second window then runs to its end inside this handler,
// and only afterwards does the outer gtk_dialog_run return.
void btn_restore_clicked(GtkButton *button, gpointer dialog)
{
    // Destroyed before the new window is built: this clears def_set, which build_controls then
    // fills for the second window.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Has to come before the second window, whose controls start from the values this puts in
    // place.
    fill_restore_set();
    run_default_set_again();
    bRestore_setAgain_flg = 1;
}

void run_default_set()
{
    // Copied before read_default, so leaving without a Save gives back the title in force when the
    // window was asked for.
    g_strlcpy(c_def_title_old, c_def_title, sizeof c_def_title_old);
    run_def_oneflag = 1;
    read_default();

    GtkWidget *dialog = build_window(from_settings(), false);
    // Cleared before the run, as a 1 left over from an earlier Restore would block Save and leave
    // this dialog undestroyed.
    bRestore_setAgain_flg = 0;
    gtk_widget_show_all(dialog);
    // The dialog is held while it runs: Restore destroys it from inside.
    g_object_ref(dialog);
    // Save gives OK; Cancel, closing, the SSH button and Restore all give something else. After a
    // Restore, run_def_oneflag decides: 0 means the second window saved and the title stays, 1
    // means it is put back.
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_OK && bRestore_setAgain_flg == 0)
        save_controls(false);
    else if (run_def_oneflag == 1)
        put_title_back();
    // After a Restore the dialog is already destroyed and only the reference taken above keeps its
    // memory; the unref below gives that up in either case.
    if (bRestore_setAgain_flg == 0)
        gtk_widget_destroy(dialog);
    g_object_unref(dialog);
}

// Runs nested in the first window's Restore click. It takes no title copy of its own, so it relies
// on the one made by run_default_set, and it reports back through run_def_oneflag.
void run_default_set_again()
{
    GtkWidget *dialog = build_window(from_restore_set(), true);
    gtk_widget_show_all(dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_OK) {
        // Reads the widgets, so it has to come before the destroy at the end, which nulls their
        // pointers.
        save_controls(true);
        run_def_oneflag = 0;
    } else {
        put_title_back();
        run_def_oneflag = 1;
    }
    gtk_widget_destroy(dialog);
}

// The text entry window: the picture keyboard in a window of its own, for a
// new folder in the image store or for a password, a title, a user name or
// an annotation text that another window asked for.
#pragma once

#include <gtk/gtk.h>

// Run after a folder was made (the system window's refresh_all_fileitems).
typedef void (*RefreshCallback)(void);

// Mode codes, given to create_folder_function as its data. Anything else
// (a RefreshCallback, or null) opens the folder mode.
enum {
    TEXT_MODE_SYSUPGRADE_PASSWORD = 44, // "Input password", 47, into sysgrade_passwd
    TEXT_MODE_TITLE = 55,               // "Input new title string", 47, into en_title
    TEXT_MODE_DEF_TITLE = 66,           // "Input new title string", 47, into en_def_title
    TEXT_MODE_DEF_USERNAME = 77,        // "Input new user name", 10, into en_def_username
    TEXT_MODE_DEF_PASSWORD = 88,        // "Input new password", 10, into en_def_password
    TEXT_MODE_TEXT = 99,                // "Input new text", 64, into the annotation
};

// "button-release-event" handler: builds the window for the mode or refresh
// callback in data, runs it and destroys it. Returns FALSE, so the widget
// still sees its release.
gboolean create_folder_function(GtkWidget *button, GdkEventButton *event, gpointer data);

// The red message of a folder that could not be made: a printf format with
// the folder's path (in the system's fixed form) and the system's reason,
// both escaped for markup. The window stays open for another try.
extern const char *const kFolderFailedFormat;

// "changed" handler for the title window's entry en_title: replaces a
// rejected last character with a space and warns.
void title_changed(GtkEditable *editable, gpointer data);

// "button-release-event" handler for en_title: the window in mode 55.
gboolean full_osk_title_entry_release(GtkWidget *entry, GdkEventButton *event, gpointer data);

// Where modes 44, 55, 66, 77 and 88 put their text: the address of the global
// that holds the asking window's entry (&en_def_title, ...), read when
// "Create" is pressed. Start-up sets mode 55 to &en_title. A mode
// whose entry is null (its window closed, or not set) closes with its text
// going nowhere.
void full_osk_set_entry_target(int mode, GtkWidget **entry);

// Mode 99's target: the annotation's text label and the two steps that draw
// the annotation again with the new words.
struct TextModeTarget {
    GtkWidget **label;              // &lb_text
    void (*cancel_redo_step)(void); // text_cancel_redo_step
    void (*mapping_clicked)(gboolean ifnew); // text_mapping_clicked
};
void full_osk_set_text_target(const TextModeTarget &target);

// The open window's state and handlers. They share their names with the save
// window's, hence the namespace.
namespace full_osk {

extern int text_mode;
extern RefreshCallback refresh_table_tree;
extern int input_key_max;
extern GtkWidget *folder_name_win;
extern GtkWidget *en_saveFileName;
extern GtkWidget *saveFileEnter, *saveFileCancel;
extern GtkWidget *cb_create_in_folder_layer1, *cb_create_in_folder_layer2;

// "clicked" handlers of "Create", one per mode.
void create_clicked(GtkButton *button, gpointer data);
void create_sysupgrade_clicked(GtkButton *button, gpointer data);
void create_title2_clicked(GtkButton *button, gpointer data); // mode 55
void create_title_clicked(GtkButton *button, gpointer data);  // mode 66
void create_username_clicked(GtkButton *button, gpointer data);
void create_password_clicked(GtkButton *button, gpointer data);
void create_text_clicked(GtkButton *button, gpointer data);
void button_saveFileCancel_clicked(GtkButton *button, gpointer data);

// The entry's "changed" handler: the character check, "Create"'s sensitivity.
void saveFileName_changed(GtkEditable *editable, gpointer data);
// The first folder chooser's "changed" handler.
void selectLayer1_changed(GtkComboBox *combo, gpointer data);

} // namespace full_osk

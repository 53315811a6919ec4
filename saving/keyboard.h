// The picture keyboard: 41 keys (40 without Enter) drawn from
// ./pict/keyboard/{up,down}/keyboard_NN.png over the keyboard backdrop.
//
// One component serves the save window and the text entry window. Both are
// modal, so at most one keyboard exists at a time: its targets (the entry it
// types into, the layout its keys sit in, the button it confirms with) are
// module state, set by build_keyboard when the window is built and dropped
// when the layout is destroyed.
#pragma once

#include <gtk/gtk.h>

#include "saving/keyboard_keys.h"

// A key is shown pressed; every further press is dropped until pump_button
// has restored the pictures.
extern gboolean keypressFinish;
// Characters in the target entry (characters, as the entry counts them, not
// bytes), and the position the next typed character goes to. The window's
// "changed" handler of its entry keeps it equal to the entry's length.
extern int InputCharLen;

// The open keyboard's targets; null while no keyboard exists.
extern GtkWidget *keyboard_entry;   // saveFileName, or the text entry window's entry
extern GtkWidget *keyboard_layout;  // saveFileLayout, or the text entry window's layout
extern GtkWidget *keyboard_confirm; // saveFileEnter (Save), or "Create"

// How the window differs from the save window's keyboard.
struct KeyboardVariant {
    gboolean with_enter; // the save window's Enter key (TRUE: 41 keys, FALSE: 40)
    int max_chars;       // a character is inserted only below this count
    // Run after a character was inserted, with the entry and after_insert_data;
    // it re-reads the length and decides the confirm button itself. Null: the
    // confirm button is made sensitive when InputCharLen is above 0.
    void (*after_insert)(GtkEditable *entry, gpointer data);
    gpointer after_insert_data;
};
// The save window: Enter, 128 characters, Save enabled directly.
extern const KeyboardVariant keyboard_variant_save;

// Makes the window's keyboard: sets the targets and the variant, clears
// keypressFinish, and places every key of the table (Enter only with
// with_enter) into layout, in table order. The keys live as long as the
// layout; destroying it forgets the targets and cancels a pending restore.
void build_keyboard(GtkWidget *layout, GtkWidget *entry, GtkWidget *confirm, const KeyboardVariant &variant);

// The picture file of key number NN: "./pict/keyboard/up/keyboard_NN.png" or
// the same name under down/.
const char *keyboard_picture_path(int picture, gboolean down, char *buf, gsize size);

// The event box of the open keyboard's key with this text ("A", "Back"),
// compared by value; null when there is none.
GtkWidget *keyboard_key_box(const char *text);

// Puts image into the event box keyboard, connects its "button-press-event"
// by key text (keyboard_text_back, keyboard_text_enter, any other text) and
// places it at (xPos, yPos) in keyboard_layout. data is the key's text.
void createKeyboard(GtkWidget *keyboard, GtkWidget *image, gpointer data, gint xPos, gint yPos);

// "button-press-event" handlers of the keys; each returns TRUE.
gboolean keyboardChar_press(GtkWidget *event_box, GdkEventButton *event, gpointer data);
gboolean keyboardBack_press(GtkWidget *event_box, GdkEventButton *event, gpointer data);
gboolean keyboardEnter_press(GtkWidget *event_box, GdkEventButton *event, gpointer data);

// Timeout: every key back to its "up" picture, keypressFinish cleared;
// returns FALSE (runs once).
gboolean pump_button(gpointer data = nullptr);

// The numeric keypad: a small modal window that pops up under the finger when
// a numeric entry is released, edits a private copy of the number and writes
// it into the entry on OK. The entry's own "changed" handler validates it.
#pragma once

#include <gtk/gtk.h>

#include <string>

// One keypad at a time; ms_osk is null while none is open.
struct osk {
    GtkWidget *osk_window;
    gint pos; // number mode: index of the last character; free mode: length
    GtkWidget *temp_value; // the display label "lb_input"
    std::string value;
    GtkWidget *target_widget;
    gint x, y;
    gboolean cap_state; // unused by the keypad
};

extern osk *ms_osk;
// TRUE in free mode (any run of digits and points, starting empty).
extern gboolean can_duplicated;

// Key codes handed to osk_clicked besides the characters '0'..'9' and '.'.
enum {
    OSK_KEY_AC = 3,
    OSK_KEY_CANCEL = 8,
    OSK_KEY_OK = 13,
    OSK_KEY_AUTO = 1,
};
// osk_handler's data for free mode; anything else is number mode.
constexpr int OSK_FREE_MODE = 'X';

// "button-release-event" handler for a numeric entry: opens the keypad for it.
gboolean osk_handler(GtkWidget *widget, GdkEventButton *event, gpointer data);

// The keypad record, building the window on first use; resets the value.
osk *gtk_osk_new();
// Sets the entry that receives the result, places the window under the
// pointer and shows it.
void gtk_osk_set_target(GtkWidget *widget);
// The keys' "clicked" handler; data is the key code.
void osk_clicked(GtkButton *button, gpointer data);
void osk_update();
void osk_ac();
void gtk_osk_destroy();

// The exposure entry's keypad has a fifth row, one key "AUTO" across the
// four columns, which closes the keypad and runs `run`. Opened for any
// other entry the keypad has no such row.
void osk_set_auto_key(GtkWidget *entry, void (*run)());

// The widget the layout names `name` ("bt_7", "bt_ok", "lb_input", ...) in the
// open keypad, or null when no keypad is open or there is no such widget.
GtkWidget *osk_button(const char *name);

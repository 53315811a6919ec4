// The conventions every window of the system follows: red messages and
// questions, the root window's cursor, backgrounds, escaped markup. One home,
// so a new dialog looks and behaves like the others.
//
// All of it runs on the GUI thread with the toolkit lock held.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

// The background of warnings and questions.
extern const char *const kWarningBackground; // "#BB0000"

// Paints the widget's background in the state (a colour name or "#RRGGBB").
void set_widget_background(GtkWidget *widget, const char *colour, GtkStateType state = GTK_STATE_NORMAL);

// A modal message dialog without parent, centred, on the warning red, with
// markup (white text is the markup's own), fitted to the screen. The caller
// runs or shows it.
GtkWidget *new_red_message(GtkButtonsType buttons, const char *markup);
// Keeps a message dialog, its buttons included, on the 800 x 600 screen
// whatever its text: long lines wrap, a path (no spaces) inside itself.
// new_red_message does it; other message dialogs call it once their markup
// is set.
void fit_message_to_screen(GtkWidget *message_dialog);
// The same dialog, run and destroyed; returns the response.
gint run_red_message(GtkButtonsType buttons, const char *markup);
// A red Yes / No question, run and destroyed; returns the response.
gint run_red_question(const char *markup);

// A dialog whose content is a layout as wide as the screen (the save
// window, the text entry window): no border around its content and no
// action area, so that the window is the layout's size and stays on the
// 800 x 600 screen. Before the dialog is shown.
void make_dialog_flush(GtkWidget *dialog);
// A dialog whose content fills the screen's height (the series window):
// no border around its content; its buttons stay.
void drop_dialog_content_border(GtkWidget *dialog);

// The cursor of the root window (the watch around long operations, the
// arrow after), sent to the server at once: the operation that follows may
// not return to the main loop for a while.
void set_root_cursor(GdkCursorType type);

// printf-style markup with every argument escaped: a name or path may hold
// "&" or "<".
std::string escaped_markup(const char *format, ...) G_GNUC_PRINTF(1, 2);

// Runs the events already queued, without waiting for new ones.
void run_pending_events();
// Runs only the queued events that redraw the screen (exposes, windows
// mapped, moved or resized); the rest, the operator's touches among them,
// are put back for later in their order. For a wait that must not let a
// touch change what it is in the middle of, yet must not leave the screen
// dead (a dialog a worker opens meanwhile is drawn).
void run_pending_redraws();

// Runs work that may take longer than a second (an upgrade's unpacking, a
// root helper) on a thread of its own, while the screen goes on redrawing:
// the watch cursor on the root window, the operator's touches and keys
// dropped meanwhile (the window beneath stays as it was), the toolkit lock
// released. The work must not touch the toolkit. Returns once it ended.
// Meanwhile the main window's close ends the program without waiting for
// it, so the work may be cut short at any point: a step it must not leave
// half done belongs to a process of its own that outlives the program.
void run_long_work(const std::function<void()> &work);

// True while run_long_work's work runs.
bool long_work_running();

// The least width and height, in pixels, of the area that answers a finger
// on any control.
constexpr int kTouchSide = 40;
// A control drawn smaller than kTouchSide inside a touch area that is not:
// an input-only box, at least kTouchSide on each side, that takes every
// press and release on or around the control and hands it to the control's
// own handlers (a button's release inside the box clicks it). The control
// keeps its drawn size at (xalign, yalign) in the box (0 left or top, 1
// right or bottom), so a box placed where the control's room lies on that
// side leaves the control drawn where it was. Nothing of the box is drawn:
// what lies under its margin shows through.
GtkWidget *touch_box_new(GtkWidget *control, float xalign, float yalign);

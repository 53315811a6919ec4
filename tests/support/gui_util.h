// Helpers for the in-process GUI tests.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

// Runs the main loop until nothing is pending.
void process_pending_events();

// Sends a button event through the widget's signal handlers, as a touch
// on the widget would (GDK_BUTTON_PRESS or GDK_BUTTON_RELEASE).
gboolean send_button_event(GtkWidget *widget, GdkEventType type);
inline gboolean press(GtkWidget *widget) { return send_button_event(widget, GDK_BUTTON_PRESS); }
inline gboolean release(GtkWidget *widget) { return send_button_event(widget, GDK_BUTTON_RELEASE); }
// Press then release.
void touch(GtkWidget *widget);

// Clicks the button from the main loop once the caller has returned: a click
// that opens a modal window runs that window's loop inside the click, and
// the caller's own source would not be dispatched again while it runs.
void click_later(GtkWidget *button);

// Moves the pointer to a screen position (real pointer, through the server).
void warp_pointer(int x, int y);

// Runs the main loop until the condition holds or timeout_ms have passed;
// returns whether it held. Call it holding the toolkit lock, as the GUI
// thread runs (process_pending_events returns with the lock held): the lock
// is let go while it sleeps between tries, so workers can take it.
bool wait_until(const std::function<bool()> &condition, int timeout_ms);

// The shown top-level window holding a label with exactly this markup
// (as set with gtk_label_set_markup or gtk_message_dialog_set_markup), or
// NULL. Call holding the toolkit lock.
GtkWidget *find_shown_dialog(const std::string &markup);

// What of a shown (realised and allocated) dialog lies off the cabinet's
// 800 x 600 screen: the window itself, or a button of it outside the window;
// "" when it all fits.
std::string off_screen_parts(GtkWidget *dialog);

// Answers the dialog with this markup once it shows, for dialogs that the
// code under test runs modally: inspect (if given) sees it first, then it
// gets the response. Watches from the main loop, holding the toolkit lock;
// the watch ends after the answer or with the object. While it waits, a
// modal message box that no living answerer expects and that stays up for
// five seconds fails the test (with its text) and is closed, so a changed
// wording fails instead of hanging the test.
class DialogAnswerer {
public:
    DialogAnswerer(const std::string &markup, gint response, std::function<void(GtkWidget *)> inspect = nullptr);
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer &) = delete;
    DialogAnswerer &operator=(const DialogAnswerer &) = delete;
    bool answered() const { return answered_; }

private:
    static gboolean watch(gpointer self);
    std::string markup_;
    gint response_;
    std::function<void(GtkWidget *)> inspect_;
    bool answered_ = false;
    guint source_ = 0;
};

// TRUE when the image widget shows a pixbuf with the same size and pixels as
// the picture file at path.
bool image_shows_file(GtkWidget *image, const std::string &path);

// The texts of a combo box's items (column 0 of its model), in order; a
// NULL text as "".
std::vector<std::string> combo_items(GtkWidget *combo);

// The position of a child of a GtkLayout (or GtkFixed): its "x" and "y".
struct LayoutPosition {
    int x, y;
    bool operator==(const LayoutPosition &o) const { return x == o.x && y == o.y; }
};
LayoutPosition layout_position(GtkWidget *child);

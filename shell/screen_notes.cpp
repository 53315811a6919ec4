#include "shell/screen_notes.h"

#include "shell/main_widgets.h"
#include "shell/ui.h"

#include <cstdio>

namespace {

// The camera area in the main window's layout.
constexpr int kAreaX = 175, kAreaY = 0, kAreaWidth = 450, kAreaHeight = 600;
constexpr int kMargin = 6;
constexpr int kNoteTextWidth = kAreaWidth - 4 * kMargin;
constexpr unsigned kTickMs = 250;

const char kNoteBackground[] = "#000000";
const char kNoteMarkupFormat[] = "<span font_desc=\"Sans Bold 11\" foreground=\"white\">%s</span>";
const char kFrozenMarkup[] = "<span font_desc=\"Sans Bold 12\" foreground=\"white\">FROZEN</span>";

GtkWidget *note_box = nullptr, *note_label = nullptr;
GtkWidget *frozen_box = nullptr;
std::string note_text;
unsigned note_left_ms = 0;
guint note_tick = 0;

// A box over the camera area, hidden until asked for. Its own window lies
// above the camera area's, so the camera engine's puts into that window
// leave the box as it is.
GtkWidget *new_area_box(const char *background, GtkWidget *label, int x, int y)
{
    GtkWidget *box = gtk_event_box_new();
    set_widget_background(box, background);
    gtk_misc_set_padding(GTK_MISC(label), kMargin, 3);
    gtk_container_add(GTK_CONTAINER(box), label);
    gtk_widget_show(label);
    gtk_layout_put(GTK_LAYOUT(mainlayout), box, x, y);
    // A main window built afresh (the tests build several) builds its own.
    g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget *widget, gpointer) {
                         if (widget == note_box)
                             note_box = note_label = nullptr;
                         if (widget == frozen_box)
                             frozen_box = nullptr;
                     }),
                     nullptr);
    return box;
}

void show_on_top(GtkWidget *box)
{
    gtk_widget_show(box);
    if (GdkWindow *window = gtk_widget_get_window(box))
        gdk_window_raise(window);
}

// Another of the program's windows is up (a dialog, the system window, the
// keypad): the main window may lie under it.
bool main_window_covered()
{
    bool covered = false;
    GList *windows = gtk_window_list_toplevels();
    for (GList *w = windows; w != nullptr && !covered; w = w->next) {
        GtkWidget *window = GTK_WIDGET(w->data);
        covered = window != mainwin && gtk_widget_get_visible(window) &&
                  gtk_window_get_window_type(GTK_WINDOW(window)) == GTK_WINDOW_TOPLEVEL;
    }
    g_list_free(windows);
    return covered;
}

void hide_note()
{
    if (note_box != nullptr)
        gtk_widget_hide(note_box);
    note_text.clear();
    note_left_ms = 0;
}

// Runs from the main loop with the toolkit lock taken for it.
gboolean note_tick_cb(gpointer)
{
    if (main_window_covered())
        return TRUE;
    note_left_ms = note_left_ms > kTickMs ? note_left_ms - kTickMs : 0;
    if (note_left_ms > 0)
        return TRUE;
    hide_note();
    note_tick = 0;
    return FALSE;
}

} // namespace

void show_transient_note(const std::string &text)
{
    printf("Note: %s\n", text.c_str());
    fflush(stdout);
    if (mainlayout == nullptr)
        return;
    if (note_box == nullptr) {
        note_label = gtk_label_new(nullptr);
        gtk_label_set_line_wrap(GTK_LABEL(note_label), TRUE);
        // A path has no spaces to wrap at.
        gtk_label_set_line_wrap_mode(GTK_LABEL(note_label), PANGO_WRAP_WORD_CHAR);
        gtk_misc_set_alignment(GTK_MISC(note_label), 0.0, 0.5);
        gtk_widget_set_size_request(note_label, kNoteTextWidth, -1);
        note_box = new_area_box(kNoteBackground, note_label, kAreaX + kMargin, kAreaY + kAreaHeight);
    }
    gtk_label_set_markup(GTK_LABEL(note_label), escaped_markup(kNoteMarkupFormat, text.c_str()).c_str());
    GtkRequisition size;
    gtk_widget_size_request(note_box, &size);
    // Anchored at the foot of the area, as high as its lines make it.
    gtk_layout_move(GTK_LAYOUT(mainlayout), note_box, kAreaX + (kAreaWidth - size.width) / 2,
                    kAreaY + kAreaHeight - size.height - kMargin);
    show_on_top(note_box);
    note_text = text;
    note_left_ms = kTransientNoteSeconds * 1000;
    if (note_tick == 0)
        note_tick = gdk_threads_add_timeout(kTickMs, note_tick_cb, nullptr);
}

void show_frozen_mark(bool frozen)
{
    if (mainlayout == nullptr)
        return;
    if (frozen_box == nullptr) {
        GtkWidget *label = gtk_label_new(nullptr);
        gtk_label_set_markup(GTK_LABEL(label), kFrozenMarkup);
        frozen_box = new_area_box(kWarningBackground, label, kAreaX + kMargin, kAreaY + kMargin);
    }
    if (frozen)
        show_on_top(frozen_box);
    else
        gtk_widget_hide(frozen_box);
}

std::string shown_transient_note()
{
    return note_box != nullptr && gtk_widget_get_visible(note_box) ? note_text : std::string();
}

bool frozen_mark_shown()
{
    return frozen_box != nullptr && gtk_widget_get_visible(frozen_box);
}

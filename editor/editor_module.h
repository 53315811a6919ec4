// The face the image editor shows to the program that loads it. The editor
// and the image libraries it alone uses are a module of their own, so the
// program starts without them and takes them in on the first Load.
#pragma once

#include <gtk/gtk.h>

// The editor's entry points, as the main window and the Print button use them.
struct EditorEntryPoints {
    gboolean (*load_clicked)(GtkWidget *widget, GdkEventButton *event, gpointer data);
    bool (*window_open)();
    GdkPixbuf *(*print_picture)();
    // Shuts the image library's core down; null when the core was started
    // by someone else (a test or a benchmark in one process).
    void (*end)();
};

// The entry points of the editor linked into this program, without starting
// the image library's core (its caller already did).
const EditorEntryPoints &linked_editor_entry_points();

// The module's one exported call, found by name after loading: starts the
// image library's core for the program at program_path, with its signal
// handlers, and returns the entry points (end included).
#define TAVO_EDITOR_START_SYMBOL "tavo_editor_start"
extern "C" const EditorEntryPoints *tavo_editor_start(const char *program_path);

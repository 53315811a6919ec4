// The image editor as the main window and the Print button reach it: the
// module that holds it and the image libraries is loaded on the first Load,
// from lib/ beside the program, and stays loaded.
//
// GUI thread only.
#pragma once

#include "editor/editor_module.h"

#include <gtk/gtk.h>

#include <string>

// The module's path: lib/libtavo_editor.so in the folder of the program
// file, or empty when the program file cannot be found.
std::string editor_module_path();

// Remembers the program's path for the image library's core (argv[0]).
void set_editor_program_name(const char *argv0);

// Uses the editor linked into this program instead of the module (the
// tests that link the editor themselves).
void use_linked_editor(const EditorEntryPoints &points);

// "button-release-event" of the main window's Load: loads the module when
// it is not yet, then the editor's own handler. A module that is missing or
// cannot be loaded is a red message; the button goes back to normal.
gboolean editor_load_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
// TRUE while the editing window exists (never before the module is loaded).
bool editor_window_open();
// The editor's picture for the Print button; null when its window is closed.
GdkPixbuf *editor_print_picture();

// The red message when the module cannot be loaded: the loader's reason.
extern const char *const kEditorModuleFailedFormat;

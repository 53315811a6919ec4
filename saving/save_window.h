// Inside the saving module: the save window's build and run, and the red
// message dialogs of this system, shared with the Save button.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Builds the save window at (0, y) with name in its entry, runs it and
// destroys it; returns the response (GTK_RESPONSE_OK only from a Save that
// wrote the file). The still and the type must be set first.
gint run_save_window(int y, const std::string &name);

// A modal message dialog without parent, centred, on the warning red, with
// markup (white text is the markup's own). The caller runs or shows it.
GtkWidget *new_red_message(GtkButtonsType buttons, const char *markup);

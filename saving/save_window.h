// Inside the saving module: the save window's build and run.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Builds the save window at (0, y) with name in its entry, runs it and
// destroys it; returns the response (GTK_RESPONSE_OK only from a Save that
// wrote the file). The still and the type must be set first.
gint run_save_window(int y, const std::string &name);

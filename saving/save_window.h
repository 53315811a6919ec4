// Inside the saving module: the save window's build and run.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Builds the save window at (0, y) with name in its entry, runs it and
// destroys it; returns the response (GTK_RESPONSE_OK only from a Save that
// wrote the file). The still and the type must be set first.
gint run_save_window(int y, const std::string &name);

// What a Save writes, read from the open window in one go: the name, the
// path it shows (in the system's fixed form), its disk (disk_selection's
// codes), type (IMG_TYPE_TIFF ..) and depth (0 = 8 bit, 1 = 16 bit). Taken
// before anything lets a touch through (the replace question, the pending
// events), so the file is written as its name says.
struct SaveChoice {
    std::string name, path;
    int disk, type, bits;
};
SaveChoice current_save_choice();

// The parts of a shown window that answer a finger, and how large each
// answering area is: a button's event window, a drawn button's area, a
// list's row and its tick-box cell, a calendar's arrows and day cells, a
// slider's thumb. Call holding the toolkit lock, on a realised, allocated
// window.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

struct TouchArea {
    std::string path; // the widget's place in the window, with its label
    int width, height;
};

// Every touchable, sensitive, mapped part under root.
std::vector<TouchArea> touch_areas(GtkWidget *root);

// The areas under root smaller than side x side, one a line
// ("path: W x H"), or "" when there are none.
std::string small_touch_areas(GtkWidget *root, int side = 40);

// The folder choosers of the image store: the combo boxes in which the save
// window and the text entry window pick the folder (up to three levels)
// that a file or a new folder goes into. One home, so both windows list the
// same folders the same way.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Fill a folder chooser (a GtkComboBoxText): "[root]" and the store's
// folders; "[child]" and the folders in layer1's choice; "[child]" and the
// folders in layer1's / layer2's choice. The first entry is selected.
void combo_box_text_append_folders(GtkWidget *combo_text);
void combo_box_text_append_folders_Layer2(GtkWidget *combo_text, GtkWidget *layer1);
void combo_box_text_append_folders_Layer3(GtkWidget *combo_text, GtkWidget *layer1, GtkWidget *layer2);

// The chooser's selected row (-1 for none or no chooser) and its text.
int combo_active_index(GtkWidget *combo);
std::string combo_active_text(GtkWidget *combo);
// The chosen folder: "" for the first entry ("[root]", "[child]"), no
// choice or no chooser.
std::string chosen_folder(GtkWidget *combo);
// Removes every entry, to fill the chooser again.
void empty_combo(GtkWidget *combo);

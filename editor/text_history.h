// The text history: every text drawn since the history was opened is a
// step kept as a file (the base before the first text, then the image
// after each text). After text mode is left, two buttons step back and
// forward through it until any other edit closes it.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Steps drawn since the history was opened, and the step shown (0 is the base).
extern int text_undo_cnt, text_undo_cntcmp;
// The newest step's file; drawing the same text again replaces it.
extern std::string undo_filename;
// Back one step (showing the undo arrow) and forward one step (the redo arrow).
extern GtkWidget *btn_text_redo, *btn_text_undo;

// Creates both buttons off the visible area.
void build_history_buttons(GtkWidget *layout);

// Keeps a drawing as a step: before (the image without the text) becomes
// the base when the history is empty; drawn becomes a new step (ifnew) or
// replaces the newest. FALSE when a file could not be written.
bool record_text_step(bool ifnew, const std::string &before, const std::string &drawn);
// The newest step taken back (the take-back button).
void drop_newest_text_step();

// Leaving text mode: the two buttons when there is a step, the newest shown.
void show_history_buttons();
void text_redo_clicked(GtkButton *button, gpointer data);
void text_undo_clicked(GtkButton *button, gpointer data);

// Closes the history: buttons away, counters 0, files removed.
void close_text_undo();
// A new image: the counters start again (the files went with the Load).
void reset_text_history();

// The main window's overlay buttons: mask size, grid, info and title.
#pragma once

#include <gtk/gtk.h>

// "button-release-event" handlers of btn_size, btn_grid, btn_addinfo and
// btn_title; each returns TRUE.
gboolean size_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean grid_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean addinfo_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
gboolean title_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);

// The mask window: its scale's "value-changed" and its "response".
void size_value_changed(GtkRange *range, gpointer data);
void size_reponsed(GtkDialog *dialog, gint response, gpointer data);

// The mask sizes the mask window offers, in percent of the frame's height.
constexpr double kMaskMin = 50, kMaskMax = 100;

// i_mask_size as the mask window found it; meaningful while it is open.
extern double old_mask_size;
// The open mask window, or null.
extern GtkWidget *size_dialog;
// The title window's entry, or null while the window is closed.
extern GtkWidget *en_title;

// The text entry window's handlers for en_title: connected to its
// "button-release-event" and "changed" when set.
extern gboolean (*title_entry_release_handler)(GtkWidget *entry, GdkEventButton *event, gpointer data);
extern void (*title_entry_changed_handler)(GtkEditable *editable, gpointer data);

// Stores a new title in c_def_title (at most 99 bytes, cut on a character
// boundary) and hands it to the stamps. An empty text keeps the title.
void set_title_text(const char *text);

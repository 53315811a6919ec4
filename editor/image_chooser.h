// The main window's load button and the image chooser it opens over the
// image store or the USB disk.
//
// GUI thread only.
#pragma once

#include <gtk/gtk.h>

extern gboolean bLoadimg_flag;
// The full path chosen (newly allocated), or null.
extern gchar *get_filepath;
extern GtkWidget *dialog_loadimg;

// "button-release-event" of the load button: closes the editing window
// when one is open and no mode is on, else opens the chooser and then the
// editing window for the file chosen. Returns TRUE.
gboolean load_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
void loadimg_open_clicked(GtkButton *button, gpointer data);
void loadimg_close_clicked(GtkButton *button, gpointer data);
// The chooser's name-mode button: the chooser closes and opens again in the
// other mode, on the same disk.
void btn_filename_LoadImg(GtkWidget *widget, gpointer data);

// The message when the library cannot read the chosen file: severity, reason, description.
extern const char *const kLoadFailedFormat;
// The message when the editor refuses the file itself (not a type it opens,
// too large, damaged): reason, the file's name.
extern const char *const kLoadRefusedFormat;

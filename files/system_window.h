// The system window: the administration row, the disk choice, the file list
// with its preview and the file operations' buttons, the usage line.
#pragma once

#include <gtk/gtk.h>

// "button-release-event" of the main window's system button: builds and
// runs the window; returns TRUE.
gboolean sys_setup_clicked(GtkWidget *button, GdkEventButton *event, gpointer data);
// "response" of the system window: destroys it and clears its button
// references.
void sys_setup_close_cb(GtkDialog *dialog, gint response_id, gpointer user_data);
// "clicked" of the name-mode button in the system window (data: the dialog).
void btn_filename_SysSetup(GtkWidget *widget, gpointer dialog);

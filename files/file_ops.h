// The file operations of the system window: delete the ticked files, delete
// the whole image store, remove ticked folders, copy the ticked files or all
// files to the USB disk. Each handler is a "clicked" handler (the button is
// ignored) and works on the system window's list (file_list.h).
#pragma once

#include <gtk/gtk.h>

void del_file_clicked(GtkButton *button, gpointer data);
void del_all_file_clicked(GtkButton *button, gpointer data);
void remove_folder_clicked(GtkButton *button, gpointer data);
// data 0: the ticked rows; data 1: all rows.
void copy_to_usb_clicked(GtkButton *button, gpointer data);

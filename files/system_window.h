// The system window: the administration row, the disk choice, the file list
// with its preview and the file operations' buttons, the usage line.
#pragma once

#include <gtk/gtk.h>

// The first row of the system window: each opens an administration window
// ("clicked"). Their windows sit above the file manager, so start-up hands
// their handlers in.
enum class AdministrationButton { TouchCalibration, Network, SystemTime, DefaultSettings, Upgrade, About };
constexpr int kAdministrationButtons = 6;
using AdministrationHandler = void (*)();
void set_administration_handler(AdministrationButton which, AdministrationHandler handler);

// "button-release-event" of the main window's system button: builds and
// runs the window; returns TRUE.
gboolean sys_setup_clicked(GtkWidget *button, GdkEventButton *event, gpointer data);
// "response" of the system window: destroys it and clears its button
// references.
void sys_setup_close_cb(GtkDialog *dialog, gint response_id, gpointer user_data);
// "clicked" of the name-mode button in the system window (data: the dialog).
void btn_filename_SysSetup(GtkWidget *widget, gpointer dialog);
// The buttons that work on the internal disk only ("Create\nFolder",
// "Remove\nFolder", "Copy All\nTo USB", "Copy To\nUSB", "Delete\nAll"):
// sensitive on the internal disk (Delete All only while b_def_deleteall is
// not set), insensitive on the USB disk. Buttons not built are skipped.
void sys_setup_disk_buttons(gboolean internal_disk);

// While a file operation runs (a copy lets the screen redraw between its
// files), the system window's buttons, its Close among them, take no touch
// and the window cannot be closed: a second touch on Copy would start a
// copy inside the copy. Calls nest; the end gives the buttons back only
// once every touch made until then has been dropped.
void sys_setup_operation_started();
void sys_setup_operation_ended();

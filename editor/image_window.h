// The editing window: a 500 x 600 window beside the live picture with the
// toolbar and the current image scaled into its view box; the save beside
// the opened file and the close.
//
// GUI thread only. The widgets exist while the window does; null otherwise.
#pragma once

#include "editor/display_fit.h"

#include <gtk/gtk.h>

extern GtkWidget *load_image_win, *ld_layout, *s_image;
extern GtkWidget *btn_close, *btn_save, *btn_invert, *btn_flip, *btn_flop, *btn_cclockwise, *btn_clockwise,
    *btn_contrast, *btn_crop, *btn_text_create;
// While set, a display update leaves the save button alone (the first one).
extern gboolean bLoadimg_btnSave_flg;

// Builds and shows the window for the image just read (ld_image), writes
// the working copy and shows the image. load_button is the main window's.
void create_load_image_window(GtkWidget *load_button);

// Shows the current image scaled into the view box; the save button
// follows the dirty flag unless bLoadimg_btnSave_flg is set.
void update_load_image_from_buffer();

// The save button: the image as a new file beside the opened one.
void load_save_clicked(GtkButton *button, gpointer data);
// The close button: the window and the image go; with unsaved changes only
// once the operator has said so. data is the main window's load button.
void load_close_clicked(GtkButton *button, gpointer load_button);
// TRUE when nothing unsaved would be lost, or the operator agrees to lose it.
bool may_close_load_image_window();
// Destroys the window and releases the image (the close button's work).
void close_load_image_window(GtkWidget *load_button);

// The modes, each keeping the others' buttons and close and save off.
enum class EditMode { contrast, crop, text };
void enter_edit_mode(EditMode mode);
// Close and every operation back on; save only when the image is dirty.
void leave_edit_mode();

// The question before unsaved changes are dropped.
extern const char *const kCloseUnsavedQuestion;
// The red messages of the save.
extern const char *const kEditorNoFreeNameFormat; // the opened file's path
extern const char *const kEditorSaveFailedFormat; // the new file's path
extern const char *const kEditorReadOnlyTypeFormat; // the type ("GIF")
// Said when the window opens without a work folder (in the folder named).
extern const char *const kEditorNoWorkFolderFormat;

// The last shown size and place of the image inside the window's layout.
DisplayFit shown_fit();

// Saving a capture: the preview (print, save, cancel) and the save window,
// where the operator picks disk, folder, type and depth, types a name on the
// picture keyboard and writes the file.
//
// Everything here runs on the GUI thread, inside the capture handlers' own
// nested loops. The window's widgets are valid only while it is open (null
// otherwise).
#pragma once

#include <gtk/gtk.h>

#include "saving/file_naming.h"
#include "shell/usb_utils.h"

// The path composed so far, in the system's fixed form ("/var/tavo_images/
// A/GEL1.tiff"), as the window shows it; the file itself is written at
// sys_path(save_filepath).
extern char save_filepath[kSaveFilepathSize];

// The still buffer the open window writes; it belongs to the capture code.
extern guint16 *saved_pixbuf_16bit;

// The picture the open preview offers for printing, null otherwise. The
// printer's handler prints it and clears it; it is never freed there.
extern GdkPixbuf *print_pixbuf;

// The printer's handler of the preview's Print button. The printing module
// sets it; while it is null, Print only ends the preview.
extern gboolean (*capture_print_clicked_handler)(GtkWidget *widget, GdkEvent *event, gpointer data);

// The save window's widgets.
extern GtkWidget *saveFileWin, *saveFileLayout, *saveFileEnter, *saveFileCancel, *chooseDirLabel, *saveFileType;
extern GtkWidget *btn_img_type[4];     // tiff, jpeg, bmp, png (in img_types order)
extern GtkWidget *btn_img_type_bit[2]; // 8 bit, 16 bit
extern GtkWidget *btn_internal, *btn_usb;
extern GtkWidget *lb_save_in_folder, *cb_save_in_folder, *cb_save_in_folder_layer1, *cb_save_in_folder_layer2;
extern GtkWidget *save_in_folder_hbox, *lb_disk_usage, *saveFileName;

// A single capture: previews the current frame, then on Save opens the save
// window for pixbuf_image. TRUE when the file was written; FALSE when the
// preview was cancelled or printed, there is no still, or the window was
// cancelled or closed.
gboolean saveFileFunction_16bit(guint16 *pixbuf_image);
// The chosen frame of a series: previews saved_pixbuf (the caller's), saves
// pixbuf_image. Same result; on FALSE the caller shows the series again.
gboolean saveFileFunction_multi(GdkPixbuf *saved_pixbuf, guint16 *pixbuf_image);

// The preview window; TRUE when the operator chose Save. pixbuf may be null
// (no picture to show).
gboolean preview_image(GdkPixbuf *pixbuf);

// Save and Cancel ("clicked"). A Save whose file cannot be written keeps the
// window open with the still, after a warning naming the path; a file that
// exists is replaced only when the question is answered Yes.
void button_saveFileEnter_clicked(GtkButton *button, gpointer data);
void button_saveFileCancel_clicked(GtkButton *button, gpointer data);

// Name check and path composition: "changed" of the folder choosers of
// levels 1, 2 and 3, and of the name entry. saveFileName_changed is also
// what a change of disk, type or depth recomposes through.
void saveFileName_changed(GtkComboBox *combo, gpointer data);
void saveFileName_changed_Layer1(GtkComboBox *combo, gpointer data);
void saveFileName_changed_Layer2(GtkComboBox *combo, gpointer data);
void saveFileName_changed_edit(GtkEditable *editable, gpointer data);

// "toggled" of the disk buttons: USB without a mounted disk falls back to
// the internal store, silently.
void save_disk_toggled(GtkToggleButton *button, gpointer data);
// "toggled" of the type and depth buttons.
void FileType_change(GtkToggleButton *button, gpointer data);
// "button-press-event" of the type buttons, data 1 to 4 for tiff, jpeg, bmp,
// png: jpeg and bmp force 8 bit. Consumes the press.
gboolean check_savefilebit_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);
// "toggled" of the depth buttons.
void FileBits_changed(GtkToggleButton *button, gpointer data);

// The usage line of the chosen disk.
void refresh_disk_usage();
// Black behind a radio button when selected or highlighted.
void set_widget_bg(GtkWidget *widget);

// getFiletype from the default type i_def_img_type.
void updateSaveFileType();

// The img_types index of a type (IMG_TYPE_TIFF ..), or -1 for none of them.
int filetype_index(const char *type);

// The question and warning the window shows: printf formats with the path (already escaped for markup).
extern const char *const kReplaceQuestionFormat;
extern const char *const kSaveFailedFormat;

// The default settings window: every stored default of the settings file
// but the carried ones, edited in one modal dialog opened from the system
// window; its Restore window offers the factory values.
#pragma once

#include <gtk/gtk.h>

// 1 while a Cancel must put the title back from c_def_title_old.
extern int run_def_oneflag;
// 1 once the Restore window has replaced the window, which is then not
// destroyed a second time.
extern int bRestore_setAgain_flg;

// The entries the text entry window types into.
extern GtkWidget *en_def_username, *en_def_password, *en_def_title;
// The depth radios: index 0 "8  bit", 1 "16 bit".
extern GtkWidget *swImgFileTypeBit[2];

// The window's other controls, while it is open (null otherwise).
struct DefaultSetControls {
    GtkWidget *dialog;
    GtkWidget *led_on, *led_off;
    GtkWidget *bg_led_on, *bg_led_off;
    GtkWidget *file_type[4]; // tiff, jpeg, bmp, png
    GtkWidget *exposure_last, *exposure_default, *en_def_exposure;
    GtkWidget *mode_single, *mode_multiple, *en_def_exp_interval;
    GtkWidget *gain_last, *gain_default, *en_def_gain;
    GtkWidget *gamma_last, *gamma_default, *en_def_gamma;
    GtkWidget *satudet_on, *satudet_off;
    GtkWidget *roomlight_disable, *roomlight_enable, *en_def_roomlight;
    GtkWidget *bgled_disable, *bgled_enable, *en_def_bgled;
    GtkWidget *whitelight_disable, *whitelight_enable, *en_def_whitelight;
    GtkWidget *screen_size[7]; // "Last changed", 50 .. 100 percent
    GtkWidget *deleteall_disable, *deleteall_enable;
    GtkWidget *addinfo_on, *addinfo_off;
    GtkWidget *item_date, *item_title, *item_exposure, *item_gain, *item_gamma;
    GtkWidget *ssh_button, *restore_button, *save_button, *cancel_button;
};
extern DefaultSetControls def_set;

// "clicked" of the system window's Default Settings button: builds the
// window, runs it modally, returns when it is closed.
void run_default_set();
// The Restore window; run by btn_restore_clicked only.
void run_default_set_again();
// "clicked" of "Restore"; dialog is the window it replaces.
void btn_restore_clicked(GtkButton *button, gpointer dialog);
// "clicked" of "SSH password default".
void btn_SSH_clicked(GtkButton *button, gpointer data);
// "button-press-event" of the four file-type radios, data 1 (tiff) to 4
// (png). Consumes the press.
gboolean check_filebit_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data);

// "changed" of the numeric entries: the text kept to the entry's range, in
// its format, the cursor at the start.
void en_def_exposure_check(GtkEditable *entry, gpointer data);
void en_def_exp_interval_check(GtkEditable *entry, gpointer data);
void en_def_gain_check(GtkEditable *entry, gpointer data);
void en_def_gamma_check(GtkEditable *entry, gpointer data);
void en_def_roomlight_check(GtkEditable *entry, gpointer data);
void en_def_bgled_check(GtkEditable *entry, gpointer data);
void en_def_whitelight_check(GtkEditable *entry, gpointer data);

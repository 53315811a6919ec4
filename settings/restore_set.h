// The factory values the default settings window's Restore offers, one
// shadow variable per setting. The Restore window starts its controls from
// them; settings Restore leaves alone have none.
#pragma once

#include "settings/settings.h"

extern int b_def_led_tmp, b_def_bg_led_tmp, b_def_date_tmp;
extern int i_def_img_type_tmp, i_def_img_type_bit_tmp;
extern int b_remember_exp_tmp;
extern double d_def_integ_level_tmp;
extern int b_exp_mode_tmp, i_multi_exp_interval_tmp;
extern int b_remember_gain_tmp, i_def_gain_tmp;
extern int b_remember_gamma_tmp, i_def_gamma_tmp;
extern double d_saturation_tmp;
extern int b_def_satudet_tmp;
extern int b_def_roomlight_tmp, i_def_roomlight_tmp;
extern int b_def_bgled_tmp, i_def_bgled_tmp;
extern int b_def_whitelight_tmp, i_def_whitelight_tmp;
extern int i_def_screensize_tmp;
extern char c_def_username_tmp[kLoginFieldSize];
extern char c_def_password_tmp[kLoginFieldSize];
extern int b_def_deleteall_tmp;
extern int b_def_title_tmp;
extern char c_def_title_tmp[kTitleFieldSize];
extern int b_def_addinfo_tmp;
extern int b_def_exposure_tmp, b_def_gain_tmp, b_def_gamma_tmp;

// Every shadow variable from the factory values (kSettingsRestore).
void fill_restore_set();

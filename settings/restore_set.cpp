/*
 * Copies the constant factory record into plain globals that stand apart from the live settings,
 * so filling them neither changes a setting in use nor writes the settings file. Until the fill
 * has run they hold zeros and empty strings, not factory values.
 */
#include "settings/restore_set.h"

#include <glib.h>

int b_def_led_tmp, b_def_bg_led_tmp, b_def_date_tmp;
int i_def_img_type_tmp, i_def_img_type_bit_tmp;
int b_remember_exp_tmp;
double d_def_integ_level_tmp;
int b_exp_mode_tmp, i_multi_exp_interval_tmp;
int b_remember_gain_tmp, i_def_gain_tmp;
int b_remember_gamma_tmp, i_def_gamma_tmp;
double d_saturation_tmp;
int b_def_satudet_tmp;
int b_def_roomlight_tmp, i_def_roomlight_tmp;
int b_def_bgled_tmp, i_def_bgled_tmp;
int b_def_whitelight_tmp, i_def_whitelight_tmp;
int i_def_screensize_tmp;
char c_def_username_tmp[kLoginFieldSize];
char c_def_password_tmp[kLoginFieldSize];
int b_def_deleteall_tmp;
int b_def_title_tmp;
char c_def_title_tmp[kTitleFieldSize];
int b_def_addinfo_tmp;
int b_def_exposure_tmp, b_def_gain_tmp, b_def_gamma_tmp;

// Overwrites every shadow variable on each call, so values left from earlier use are lost. A
// setting added to the record needs its own assignment here, or its shadow keeps a stale value.
void fill_restore_set()
{
    const SettingsRestore &r = kSettingsRestore;
    b_def_led_tmp = r.b_def_led;
    b_def_bg_led_tmp = r.b_def_bg_led;
    b_def_date_tmp = r.b_def_date;
    i_def_img_type_tmp = r.i_def_img_type;
    i_def_img_type_bit_tmp = r.i_def_img_type_bit;
    b_remember_exp_tmp = r.b_remember_exp;
    // A double despite the record's i_ prefix: 0.01 would become 0 in an int.
    d_def_integ_level_tmp = r.i_def_integ_level;
    b_exp_mode_tmp = r.b_exp_mode;
    i_multi_exp_interval_tmp = r.i_multi_exp_interval;
    b_remember_gain_tmp = r.b_remember_gain;
    i_def_gain_tmp = r.i_def_gain;
    b_remember_gamma_tmp = r.b_remember_gamma;
    i_def_gamma_tmp = r.i_def_gamma;
    d_saturation_tmp = r.d_saturation;
    b_def_satudet_tmp = r.b_def_satudet;
    // The flag means disabled, so the record's 0 with 30 is a shut-off after 30 minutes.
    b_def_roomlight_tmp = r.b_def_roomlight;
    i_def_roomlight_tmp = r.i_def_roomlight;
    b_def_bgled_tmp = r.b_def_bgled;
    i_def_bgled_tmp = r.i_def_bgled;
    b_def_whitelight_tmp = r.b_def_whitelight;
    i_def_whitelight_tmp = r.i_def_whitelight;
    i_def_screensize_tmp = r.i_def_screensize;
    // Cuts to the field and always terminates; build-time checks limit the factory credentials to
    // 19 characters, so they fit whole.
    g_strlcpy(c_def_username_tmp, r.c_def_username, sizeof c_def_username_tmp);
    g_strlcpy(c_def_password_tmp, r.c_def_password, sizeof c_def_password_tmp);
    b_def_deleteall_tmp = r.b_def_deleteall;
    b_def_title_tmp = r.b_def_title;
    g_strlcpy(c_def_title_tmp, r.c_def_title, sizeof c_def_title_tmp);
    b_def_addinfo_tmp = r.b_def_addinfo;
    b_def_exposure_tmp = r.b_def_exposure;
    b_def_gain_tmp = r.b_def_gain;
    b_def_gamma_tmp = r.b_def_gamma;
}

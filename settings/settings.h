// The operator's defaults: the process-wide settings and their file.
//
// read_default fills the globals from /etc/tavo.conf (19 lines); write_default
// writes them all back. Other modules read and set the globals directly and
// call write_default when a change is to persist.
#pragma once

#include <atomic>

// Line 1: start-up lights and the date stamp (read by the camera worker).
extern int b_def_led, b_def_bg_led;
extern std::atomic<int> b_def_date;
// Line 2: primary file type (IMG_TYPE_TIFF .. IMG_TYPE_PNG) and depth (0 = 8, 1 = 16 bit).
extern int i_def_img_type, i_def_img_type_bit;
// Lines 3 to 5: remember switches, last values (as read) and defaults.
extern int b_remember_exp;
extern double i_last_integ_level, i_def_integ_level;
extern int b_remember_gain, i_last_gain, i_def_gain;
extern int b_remember_gamma, i_last_gamma, i_def_gamma;
// Line 6: saturation threshold (carried, not acted on).
extern double d_saturation;
// Line 7: capture mode (0 single, 1 multiple) and the series step in percent.
extern int b_exp_mode, i_multi_exp_interval;
// Line 8: screen saver switch and delay (carried, not applied).
extern unsigned DpmsSwitch, DpmsSetTime;
// Lines 9 to 11: auto shut-off DISABLED flags and delays in minutes.
extern int b_def_roomlight, i_def_roomlight;
extern int b_def_bgled, i_def_bgled;
extern int b_def_whitelight, i_def_whitelight;
// Line 12: start-up mask choice and the remembered mask percentage.
extern int i_def_screensize, i_def_screensizeVal;
// Line 13: remote-login credentials.
constexpr int kLoginFieldSize = 20;
extern char c_def_username[kLoginFieldSize];
extern char c_def_password[kLoginFieldSize];
// Line 14: Delete All DISABLED when 1.
extern int b_def_deleteall;
// Lines 15, 16: title stamp switch and title.
constexpr int kTitleFieldSize = 100;
extern std::atomic<int> b_def_title;
extern char c_def_title[kTitleFieldSize];
// Line 17: Add Info switch at start.
extern std::atomic<int> b_def_addinfo;
// Line 18: parameter stamps; read by the camera worker while the GUI sets them.
extern std::atomic<int> b_def_exposure, b_def_gain, b_def_gamma;
// Line 19: saturation detection at start.
extern int b_def_satudet;

// The title as it was when the settings window opened.
extern char c_def_title_old[kTitleFieldSize];

// The factory values offered by the settings window's Restore button.
// Settings that Restore leaves alone are not in the record.
struct SettingsRestore {
    int b_def_led, b_def_bg_led, b_def_date;
    int i_def_img_type, i_def_img_type_bit;
    int b_remember_exp;
    double i_def_integ_level;
    int b_remember_gain, i_def_gain;
    int b_remember_gamma, i_def_gamma;
    double d_saturation;
    int b_exp_mode, i_multi_exp_interval;
    int b_def_roomlight, i_def_roomlight;
    int b_def_bgled, i_def_bgled;
    int b_def_whitelight, i_def_whitelight;
    int i_def_screensize;
    const char *c_def_username;
    const char *c_def_password;
    int b_def_deleteall;
    int b_def_title;
    const char *c_def_title;
    int b_def_addinfo;
    int b_def_exposure, b_def_gain, b_def_gamma;
    int b_def_satudet;
};
extern const SettingsRestore kSettingsRestore;

// The fixed path of the settings file (mapped under TAVO_ROOT).
extern const char *const kSettingsPath;

// Assigns every default, then takes the file's lines that parse. Only the
// first 255 characters of a line count; the rest of a longer line is skipped
// up to its line feed. Strings are cut to their fields; a login line without
// a second piece keeps the password it has. Only a regular file is read (at
// most its first 64 KiB); anything else in its place leaves the defaults.
// Without a file (a new installation) the factory values of kSettingsRestore
// stand instead, and are written as the first file.
void read_default();
// Stores the whole file (mode 0600) from the settings and the live exposure,
// gain and gamma: completely or not at all, through a temporary file beside
// it, or rewritten in place where only the file may be written. When neither
// works the settings in memory stand and settings_not_stored_handler hears
// why.
void write_default();

// Called on the GUI thread each time the settings could not be stored, with
// the system's reason. The shell installs one at start-up that tells the
// operator; without one a failure goes unreported.
extern void (*settings_not_stored_handler)(const char *reason);

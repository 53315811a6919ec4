// Touch Screen Calibration: a question, the access code, then the
// calibration script.
#pragma once

#include <gtk/gtk.h>

#include <string>

extern const char *const kCalibrationQuestionMarkup; // "Do you want to calibrate touch screen ?"
extern const char *const kCalibrationScriptPath;     // "/opt/tavo/TSCali.sh"

// The open access-code dialog's entry; null while it is closed.
extern GtkWidget *en_cali_passwd;

// The System window's Touch Screen Calibration handler.
void touch_cali_clicked();

// The access-code dialog; runs the script on the right code. Returns TRUE.
gboolean clai_password_clicked();

// The red message when the script ended with a failure; said is what it
// printed (its last line is shown, escaped).
std::string calibration_failed_markup(const std::string &said);

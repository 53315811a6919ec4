// The service access-code dialogs of the calibration and the upgrade: one
// hidden entry, Apply and Cancel, and the verdict on the typed code.
#pragma once

#include <gtk/gtk.h>

#include <string>

extern const char *const kPasswordEmptyMarkup; // "\tPassword is empty !\t\t"
extern const char *const kPasswordWrongMarkup; // "\tPassword is wrong !\t\t"

enum class AccessVerdict { cancelled, empty, wrong, right };

// The verdict on a typed text against the code (the whole string).
AccessVerdict access_code_verdict(const std::string &typed, const std::string &code);

// Builds and runs the dialog (250 by 100, centred, "Please input password"
// and the entry, 80 by 25, showing invisible characters). *entry holds the
// entry while the dialog is open, null after; a button release on it runs
// on_release with release_data (the keypad or the text entry window). On
// Apply an empty or a wrong text shows its red message. The dialog is
// closed in every case; returns the verdict.
AccessVerdict run_access_code_dialog(GtkWidget **entry, const std::string &code, GCallback on_release,
                                     gpointer release_data);

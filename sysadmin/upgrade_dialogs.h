// System Upgrade: a question, the service access code typed in the text
// entry window, the USB disk's archive, a last question, the new tree, the
// reboot.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "sysadmin/upgrade.h"

extern const char *const kUpgradeQuestionMarkup;   // "Do you want to upgrade this software ?"
extern const char *const kInsertUsbDiskMarkup;     // "Please insert USB storage disk !"
extern const char *const kNoUpgradeArchiveMarkup;  // "Does not conatin upgrading program in USB disk !"
extern const char *const kRestoreQuestionMarkup;   // the three lines before the restore

// The access-code entry while its dialog is open (the text entry window
// hands the typed text to it), null otherwise.
extern GtkWidget *sysgrade_passwd;

// The System window's System Upgrade handler.
void system_upgrade_clicked();

// The access-code dialog; the right code goes on to the USB step. Returns
// TRUE.
gboolean system_upgrade_password_clicked();

// The USB step; both arguments are ignored.
void restore_from_usb(GtkWidget *button = nullptr, gpointer data = nullptr);

// The red message for an upgrade that did not happen (the installed
// software is unchanged, or, after a failed rollback, kept where the
// helper's reason says), "" for one that did.
std::string upgrade_failed_markup(const UpgradeOutcome &outcome);

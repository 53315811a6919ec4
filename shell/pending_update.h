// The unattended update: an archive left at /opt/tavo/updates.tar.gz is
// unpacked over the root of the file system before the program starts,
// deleted, and the machine rebooted.
#pragma once

extern const char *const kPendingUpdatePath;

// Returns TRUE when an archive was found (and a reboot requested).
bool apply_pending_update();

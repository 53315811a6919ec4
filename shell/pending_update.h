// The unattended update: an archive an upgrade left at
// /opt/tavo/updates.tar.gz is unpacked over the root of the file system
// before the program starts, deleted, and the machine rebooted. The root
// helper apply-update does the unpacking and the deletion.
#pragma once

#include "platform/paths.h" // kPendingUpdatePath

// Returns TRUE when an archive was applied and removed and a reboot
// requested. An archive the helper refuses or cannot apply is reported on
// the standard output with the helper's reason, and start-up goes on
// without a reboot (FALSE), as it does when there is none.
bool apply_pending_update();

// The unattended update's root step: the archive a verified upgrade left
// at /opt/tavo/updates.tar.gz (its SHA-256 recorded by the upgrade's root
// helper in root's private folder), checked and unpacked over the root of
// the file system, then removed. No toolkit; run by the root helper
// apply-update, which takes no paths from its caller.
#pragma once

#include <string>
#include <sys/types.h>

// Takes sys_path(kPendingUpdatePath) only when it is a regular file of
// owner (root on the cabinet) that neither its group nor others may write.
// Copies it (at most 2 GiB) into a private folder in /var/tmp and takes the
// copy only when its SHA-256 is the one recorded in
// sys_path(kUpgradePrivatePath) (a folder and a record of owner); any other
// file is moved aside to updates.tar.gz.refused, so it is not tried again
// at every start. Decompresses the copy (stopping at 2 GiB or when the room
// of /var/tmp runs out, reported as such) and lists that; refuses it,
// writing nothing, when a member is unsafe anywhere under the root
// (escaping_member over the whole root: an absolute name or one with "..",
// a link that climbs above the root, a hard link out, a member under a link
// of the archive). Then unpacks the copy over sys_path("/"), keeping the
// links to folders already there (Debian's /bin -> usr/bin), removes the
// archive with its record and flushes the disks. Returns "" once the
// update is unpacked and the archive gone; otherwise a one-line reason.
std::string apply_update_archive(uid_t owner);

// The software upgrade from an archive (the USB disk's ~tavo.cfg): its
// opt/tavo tree replaces the installed /opt/tavo whole, or nothing changes.
// The program checks and unpacks the archive into its staging folder, which
// tells the operator early what is wrong with it; then the root helper
// install-upgrade takes its own copy of the USB disk's archive, checks its
// signature and its members again and puts the tree in place, trusting
// nothing the program staged. No toolkit.
#pragma once

#include "platform/paths.h"
#include "sysadmin/archive_members.h"

#include <string>
#include <vector>

enum class UpgradeStep {
    done,            // the new tree is in place
    unreadable,      // the archive cannot be listed (damaged, cut short)
    too_large,       // it unpacks to more than kMostUnpackedBytes
    no_room,         // the staging folder's file system cannot take it
    escaping,        // a member would land outside /opt/tavo
    no_tree,         // it holds no opt/tavo tree
    extract_failed,  // the tree could not be unpacked whole
    swap_failed,     // the root helper refused or failed: nothing changed
    rollback_failed, // neither tree is in place: the old one is kept aside
};

struct UpgradeOutcome {
    UpgradeStep step = UpgradeStep::done;
    std::string member; // escaping: the member's name
    std::string reason; // swap_failed, rollback_failed: the helper's (or sudo's) last line
};

// Lists and checks the archive, unpacks its opt/tavo tree into the staging
// folder (kUpgradeStagingPath, emptied first) and, only when all of it was
// unpacked, has the root helper install the USB disk's signed archive in
// the installed tree's (kInstalledTreePath) place: as root or under
// TAVO_ROOT the helper runs directly (the build's own under the root),
// otherwise through sudo. Any other outcome leaves the installed tree as it
// was. The archive's path as it is used (mapped); the others are fixed.
UpgradeOutcome install_upgrade_archive(const std::string &archive);

// Empties the staging folder, when it is there: a check cut short (the
// program's close, a power cut) leaves up to the size limit behind in it.
// Run at start-up.
void clear_upgrade_staging();

// For the tests: run between the program's own check and the root
// helper's, the moment someone could change the USB disk's archive.
extern void (*upgrade_checked_for_test)();

// The software upgrade from an archive (the USB disk's ~tavo.cfg): its
// opt/tavo tree replaces the installed /opt/tavo whole, or nothing changes.
// The program checks and unpacks the archive into its staging folder; the
// root helper install-upgrade puts the tree in place. No toolkit.
#pragma once

#include "platform/paths.h"
#include "sysadmin/archive_members.h"

#include <string>
#include <vector>

extern const char *const kUpgradeArchivePath; // "/usbdisk/~tavo.cfg"

enum class UpgradeStep {
    done,           // the new tree is in place
    unreadable,     // the archive cannot be listed (damaged, cut short)
    escaping,       // a member would land outside /opt/tavo
    no_tree,        // it holds no opt/tavo tree
    extract_failed, // the tree could not be unpacked whole
    swap_failed,    // the root helper did not put the new tree in place
};

struct UpgradeOutcome {
    UpgradeStep step = UpgradeStep::done;
    std::string member; // escaping: the member's name
    std::string reason; // swap_failed: the helper's (or sudo's) last line
};

// The printer maker's library is put into lib/ by hand on each cabinet and
// comes in no upgrade archive: every lib/libp95d.so* of the installed tree
// that the new tree lacks is copied into it (a link as a link). FALSE when
// one could not be copied.
constexpr char kPrinterLibraryPrefix[] = "libp95d.so";
bool carry_over_printer_library(const std::string &installed, const std::string &staged);

// Lists and checks the archive, unpacks its opt/tavo tree into the staging
// folder (kUpgradeStagingPath, emptied first), carries the printer library
// over and, only when all of it was unpacked, has the root helper put it in
// the installed tree's (kInstalledTreePath) place: as root or under
// TAVO_ROOT the helper runs directly (the build's own under the root),
// otherwise through sudo. Any other outcome leaves the installed tree as it
// was. The archive's path as it is used (mapped); the others are fixed.
UpgradeOutcome install_upgrade_archive(const std::string &archive);

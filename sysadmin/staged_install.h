// The upgrade's root step: the USB disk's archive and its detached
// signature copied into root's private folder, the signature checked by
// gpgv against the package's keyring, the copy's members checked and its
// opt/tavo tree unpacked by the helper itself beside the installed tree,
// checked entry by entry, then swapped in whole. Nothing the program's user
// staged is read. No toolkit; run by the root helper install-upgrade, which
// takes no paths from its caller.
#pragma once

#include <cstddef>
#include <string>

// The tree's place inside an archive.
extern const char *const kStagedTreeName; // "opt/tavo"

// What a new tree may hold at most.
constexpr int kStagedTreeDeepest = 32;                          // folder levels
constexpr std::size_t kStagedTreeMostEntries = 100000;          // files, folders and links
constexpr unsigned long long kStagedTreeMostBytes = 2ULL << 30; // file contents
constexpr unsigned long long kMostSignatureBytes = 64 << 10;    // the detached signature

// The record of the pending update in kUpgradePrivatePath: the SHA-256 of
// the updates.tar.gz the last verified upgrade brought ("<hex>  updates.tar.gz").
extern const char *const kPendingUpdateRecordName; // "pending-update.sha256"

struct HelperOutcome {
    int status = 0;     // 0 installed; 1 refused, nothing changed; 3 see below
    std::string reason; // one line, for status 1 and 3
};

// Copies sys_path(kUpgradeArchivePath) and its signature (each bounded)
// into a new folder in sys_path(kUpgradePrivatePath) (root's, mode 0700;
// made when missing), checks the signature against
// sys_path(kUpgradeKeyringPath), lists and checks the members of that copy
// and unpacks its opt/tavo tree beside sys_path(kInstalledTreePath). Only
// regular files with one link, folders and links that stay inside the tree
// are taken; every folder must be enterable and every file readable by the
// program's user, and opt/tavo/tavo a program it can run. Set-id bits and
// world write are taken off. The factory account files (passwd, shadow)
// and the printer maker's library (lib/libp95d.so*) are the installed
// tree's. Then the tree is flushed and swapped in, and the SHA-256 of its
// updates.tar.gz, if any, recorded (kPendingUpdateRecordName). Status 0
// once the new tree is in place; 1 with the installed tree as it was;
// 3 when the swap failed and the old tree could not be put back either:
// the reason names where the old tree is kept.
HelperOutcome install_signed_upgrade();

// For the tests: run once the signature of the helper's copy was found
// good, the moment someone could change the USB disk's archive.
extern void (*signed_upgrade_checked_for_test)();

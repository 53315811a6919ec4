// The upgrade's root step: the tree the program unpacked into its staging
// folder, checked again entry by entry as it is copied beside the
// installed tree as root's own, then swapped in whole. No toolkit; run by
// the root helper install-upgrade, which takes no paths from its caller.
#pragma once

#include <cstddef>
#include <string>

// The tree's place inside the staging folder, as the archive names it.
extern const char *const kStagedTreeName; // "opt/tavo"

// What a staged tree may hold at most.
constexpr int kStagedTreeDeepest = 32;                          // folder levels
constexpr std::size_t kStagedTreeMostEntries = 100000;          // files, folders and links
constexpr unsigned long long kStagedTreeMostBytes = 2ULL << 30; // file contents

// Copies sys_path(kUpgradeStagingPath)/opt/tavo into a new folder beside
// sys_path(kInstalledTreePath) (root's files when run as root, modes kept
// without setuid, setgid and world write), flushes it, swaps it in, then
// removes the old tree and empties the staging folder. The factory account
// files (passwd, shadow), which root copies over the machine's own, are the
// installed tree's, never the staged ones. Only regular files,
// folders and symbolic links that stay inside the tree are taken, each of
// the staging folder's owner. Returns "" once the new tree is in place;
// otherwise a one-line reason, with the installed tree as it was.
std::string install_staged_tree();

// Upgrade archives for the tests and the benchmark: the real one of
// scripts/make-upgrade, ones made by hand with tar, and crafted ones whose
// members try to leave the tree (Python's tarfile writes what tar would
// not).
#pragma once

#include <string>

// A listing of everything under dir: one line per entry with its path,
// type, mode and contents (a link's target), sorted. "" when dir is missing.
std::string tree_snapshot(const std::string &dir);

// Runs scripts/make-upgrade on the test build (no new build) into out; with
// updates, that archive rides along as opt/tavo/updates.tar.gz.
bool make_upgrade_with_script(const std::string &out, const std::string &updates = "");

// tar -czf out -C dir members... (members relative to dir).
bool make_tar_gz(const std::string &out, const std::string &dir, const std::string &members);

// A gzip tar whose members try to land outside the tree:
//   "dotdot"        opt/tavo/ok, then opt/tavo/../../etc/evil
//   "absolute"      opt/tavo/ok, then /etc/evil
//   "symlink"       opt/tavo/l -> ../../etc, then opt/tavo/l/evil
//   "hardlink"      opt/tavo/h, a hard link to etc/evil
// and, for an archive unpacked over the whole root:
//   "root-climb"        etc/ok, then ../evil
//   "root-link-climb"   etc/ok, then etc/l -> ../../evil (above the root)
//   "root-link-through" etc/l -> /tmp, then etc/l/evil
bool make_crafted_archive(const std::string &out, const std::string &kind);

// The first half of the file's bytes into out (a download cut short).
bool truncate_copy(const std::string &in, const std::string &out);
// A copy with bytes in the middle overwritten (a damaged disk).
bool corrupt_copy(const std::string &in, const std::string &out);

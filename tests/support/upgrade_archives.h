// Upgrade archives for the tests and the benchmark: the real one of
// scripts/make-upgrade, ones made by hand with tar, and crafted ones whose
// members try to leave the tree (Python's tarfile writes what tar would
// not).
#pragma once

#include <string>

// A listing of everything under dir: one line per entry with its path,
// type, mode and contents (a link's target), sorted. "" when dir is missing.
std::string tree_snapshot(const std::string &dir);

// A throwaway gpg signing key, made once per test process in a private
// GNUPGHOME (removed, with its agent, at the end).
struct TestKey {
    std::string home; // its GNUPGHOME
    std::string id;   // its fingerprint
};
const TestKey &maker_test_key();   // stands in for the cabinet maker's
const TestKey &foreign_test_key(); // anyone else's

// The key's public half as the keyring of the root at root_dir
// (usr/share/keyrings/tavo-upgrade.gpg).
bool install_test_keyring(const std::string &root_dir, const TestKey &key = maker_test_key());

// A detached signature of archive at archive + ".sig".
bool sign_archive(const std::string &archive, const TestKey &key = maker_test_key());

// What the upgrade's helper records of the pending update it brought: the
// SHA-256 of root_dir/opt/tavo/updates.tar.gz as it is now, in
// root_dir/var/lib/tavo-upgrade (made, mode 0700).
bool record_pending_update(const std::string &root_dir);

// Runs scripts/make-upgrade on the test build (no new build) into out,
// signed with the maker's test key (out.sig); with updates, that archive
// rides along as opt/tavo/updates.tar.gz.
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

// A signed upgrade (out, out.sig) whose opt/tavo tree holds a runnable
// tavo saying "new program" and a file "zeros" of zero_bytes (a multiple
// of 16 MiB): made in a moment, it takes seconds to unpack, one gzip
// member of zeros repeated.
bool make_zeros_upgrade(const std::string &out, unsigned long long zero_bytes);

// An unsigned gzip tar of one member, a file of zero_bytes zeros: a few
// hundred kB that unpack to far more than a small file system holds.
bool make_zeros_archive(const std::string &out, const std::string &member, unsigned long long zero_bytes);

// The first half of the file's bytes into out (a download cut short).
bool truncate_copy(const std::string &in, const std::string &out);
// A copy with bytes in the middle overwritten (a damaged disk).
bool corrupt_copy(const std::string &in, const std::string &out);

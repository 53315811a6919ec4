// An archive's members as tar lists them, and where each would be written:
// the check that the upgrade (as the program's user, for the archive's
// opt/tavo tree) and the pending update's root helper (for the whole root)
// share. No toolkit.
#pragma once

#include <string>
#include <vector>

// One member of an archive as tar lists it.
struct ArchiveMember {
    char type = '-';      // the first letter of tar's mode column: '-', 'd', 'l', 'h', ...
    std::string name;     // as stored
    std::string link;     // a symbolic link's target, a hard link's member
};

// Parses tar's verbose listing in its C quoting style (one member a line).
// FALSE when a line does not read as a member.
bool parse_archive_listing(const std::string &listing, std::vector<ArchiveMember> *members);

// A member's name as tar writes it: leading "./" and trailing "/" taken off.
std::string member_path(std::string name);

// Whether a member's path (member_path) lies in tree, a relative folder
// such as "opt/tavo"; every path lies in "", the whole root.
bool in_member_tree(const std::string &path, const std::string &tree);

// The first member that would be written outside tree ("opt/tavo", or ""
// for the folder the archive is unpacked in), or make another member be:
// an absolute name or one with "..", a link whose target climbs out of
// tree (above the root, for ""), a hard link to a member outside it, a
// member under a symbolic link of the archive. Members outside tree are
// not unpacked and only need a name without "..". "" when there is none.
std::string escaping_member(const std::vector<ArchiveMember> &members, const std::string &tree);

// Unpacks the gzip layer of the archive read from fd (left open) into a
// plain tar file, once: the listing and the extraction both read that,
// instead of decompressing the archive twice. FALSE when the archive is no
// gzip file, is damaged or cut short (zlib checks the length and the CRC
// at its end), or the copy cannot be written.
bool gunzip_archive(int fd, const std::string &plain);

// tar's listing of a plain tar file, parsed. FALSE when tar cannot read
// it whole or a line does not read as a member.
bool list_archive(const std::string &plain, std::vector<ArchiveMember> *members);

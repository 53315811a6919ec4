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
    unsigned long long size = 0; // the bytes it holds, as listed (0 for a device)
};

// Parses tar's verbose listing in its C quoting style (one member a line).
// FALSE when a line does not read as a member.
bool parse_archive_listing(const std::string &listing, std::vector<ArchiveMember> *members);

// A member's name as the file system will take it: empty and "." steps
// dropped ("./opt/tavo//a/" is "opt/tavo/a"), ".." kept for the check to
// see, a leading "/" kept; "" for the archive's own top folder.
std::string member_path(const std::string &name);

// A member's name as a one-line reason shows it: control characters as
// '?', at most 200 bytes and "..." after.
std::string shown_member_name(const std::string &name);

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

// The most an archive may unpack to, and the room it must leave free on
// the file system it is unpacked on.
constexpr unsigned long long kMostUnpackedBytes = 2ULL << 30;
constexpr unsigned long long kRoomLeftFree = 16ULL << 20;

enum class Unpacked {
    whole,     // all of it, checked by zlib
    damaged,   // no gzip file, damaged or cut short
    too_large, // more than kMostUnpackedBytes
    no_room,   // more than the file system can take, less kRoomLeftFree
    unwritten, // the copy could not be written
};

// The bytes a folder's file system can still take, less kRoomLeftFree (0
// when it cannot be told or there is less).
unsigned long long room_for_unpacking(const std::string &folder);

// Unpacks the gzip layer of the archive read from fd (left open) into a
// plain tar file, once: the listing and the extraction both read that,
// instead of decompressing the archive twice. Stops, removing the copy,
// as soon as it outgrows kMostUnpackedBytes or the room of its file
// system: a small archive can hold gigabytes of zeros. zlib checks the
// length and the CRC at the end of a whole archive.
Unpacked gunzip_archive(int fd, const std::string &plain);

// The names of the members in tree, exactly as the archive stores them,
// for tar's --files-from (tar matches names as written: "opt//tavo/a" is
// no member of "opt/tavo" to it). Written NUL-separated to list.
bool write_tree_member_list(const std::vector<ArchiveMember> &members, const std::string &tree,
                            const std::string &list);

// The bytes the members in tree hold together.
unsigned long long tree_member_bytes(const std::vector<ArchiveMember> &members, const std::string &tree);

// tar's arguments that extract exactly the members named in list (made by
// write_tree_member_list) from plain into folder.
std::vector<std::string> extract_listed_members(const std::string &plain, const std::string &list,
                                                const std::string &folder);

// tar's listing of a plain tar file, parsed. FALSE when tar cannot read
// it whole or a line does not read as a member.
bool list_archive(const std::string &plain, std::vector<ArchiveMember> *members);

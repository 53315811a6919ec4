#include "sysadmin/archive_members.h"

#include "platform/file_io.h"
#include "platform/system_commands.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sys/statvfs.h>
#include <sstream>
#include <unistd.h>
#include <zlib.h>

namespace {

// Reads a C-quoted string ("...", with backslash escapes) at pos; leaves pos
// after it.
bool read_quoted(const std::string &line, size_t &pos, std::string *out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    out->clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            *out += c;
            continue;
        }
        // A backslash at the very end of the line has nothing to escape, so the string counts as
        // unfinished.
        if (++pos >= line.size())
            return false;
        c = line[pos];
        switch (c) {
        case 'a': *out += '\a'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'v': *out += '\v'; break;
        default:
            if (c >= '0' && c <= '7') {
                // Up to three octal digits make one byte: \303 gives 3*64 + 0*8 + 3 = 195.
                int value = 0, digits = 0;
                while (digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7') {
                    value = value * 8 + (line[pos] - '0');
                    ++pos;
                    ++digits;
                }
                // The digit loop stops one past the last digit and the for loop steps on once
                // more; without this step back the character after the escape would be lost.
                --pos;
                *out += static_cast<char>(value);
            } else {
                *out += c;
            }
        }
    }
    // The line ended before the closing quote.
    return false;
}

bool parse_member_line(const std::string &line, ArchiveMember *member)
{
    // Mode, owner, size, date and time come first, then the quoted name.
    size_t pos = 0;
    for (int field = 0; field < 5; ++field) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
        if (pos == start)
            return false;
        if (field == 0)
            member->type = line[start];
        // A device's "major,minor" holds no bytes.
        if (field == 2)
            member->size = std::strtoull(line.substr(start, pos - start).c_str(), nullptr, 10);
    }
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (!read_quoted(line, pos, &member->name))
        return false;
    member->link.clear();
    const std::string rest = line.substr(pos);
    if (rest.empty())
        return member->type != 'l' && member->type != 'h';
    size_t at = 0;
    if (member->type == 'l' && rest.compare(0, 4, " -> ") == 0)
        at = 4;
    else if (member->type == 'h' && rest.compare(0, 9, " link to ") == 0)
        at = 9;
    else
        return false;
    size_t link_pos = pos + at;
    return read_quoted(line, link_pos, &member->link) && link_pos == line.size();
}

std::vector<std::string> components(const std::string &path)
{
    // Empty and "." parts are dropped, so "opt//./tavo/" gives opt and tavo; ".." is kept for the
    // callers to judge.
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty() && part != ".")
            parts.push_back(part);
    return parts;
}

bool has_parent_step(const std::string &path)
{
    for (const std::string &p : components(path))
        if (p == "..")
            return true;
    return false;
}

// Whether a symbolic link at name with this target points inside the tree.
bool link_stays_inside(const std::string &name, const std::string &target, const std::string &tree)
{
    if (target.empty())
        return false;
    // An absolute target is compared with the tree from the root, its leading slash taken off:
    // /opt/tavo/lib lies in opt/tavo.
    if (target[0] == '/') {
        const std::string t = member_path(target);
        return !has_parent_step(t) && in_member_tree(t.substr(1), tree);
    }
    const std::vector<std::string> top = components(tree);
    std::vector<std::string> at = components(name);
    // There is at least one part to take off, as escaping_member skips empty and "." names.
    at.pop_back(); // the link's own folder
    // For opt/tavo/bin/run with target ../lib/run, the start opt/tavo/bin goes to opt/tavo and
    // ends at opt/tavo/lib/run, inside. With ../../x the second ".." meets the tree's own depth of
    // two and is refused.
    for (const std::string &p : components(target)) {
        if (p == "..") {
            // Never above the tree's top itself.
            if (at.size() <= top.size())
                return false;
            at.pop_back();
        } else {
            at.push_back(p);
        }
    }
    // The loop guards only the depth. A link that is the tree's top starts one folder above it, so
    // the names must match too: opt/tavo with target other ends at opt/other and is refused.
    return at.size() >= top.size() && std::equal(top.begin(), top.end(), at.begin());
}

} // namespace

bool parse_archive_listing(const std::string &listing, std::vector<ArchiveMember> *members)
{
    members->clear();
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        ArchiveMember m;
        // One unreadable line fails the whole listing, since a skipped member would escape the
        // check.
        if (!parse_member_line(line, &m))
            return false;
        members->push_back(m);
    }
    return true;
}

std::string member_path(const std::string &name)
{
    std::string path = !name.empty() && name[0] == '/' ? "/" : "";
    for (const std::string &part : components(name))
        path += (path.empty() || path == "/" ? "" : "/") + part;
    return path;
}

std::string shown_member_name(const std::string &name)
{
    std::string out;
    for (const char c : name.substr(0, 200))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return name.size() > 200 ? out + "..." : out;
}

bool in_member_tree(const std::string &path, const std::string &tree)
{
    // The slash after the prefix matters: opt/tavo2 begins with opt/tavo but is not in it.
    return tree.empty() || path == tree || (path.size() > tree.size() && path.compare(0, tree.size(), tree) == 0 &&
                                            path[tree.size()] == '/');
}

std::string escaping_member(const std::vector<ArchiveMember> &members, const std::string &tree)
{
    // Gathered in a pass of its own, so a member is caught even when it is listed before the link
    // it lies under.
    std::set<std::string> symlinks;
    for (const ArchiveMember &m : members)
        if (m.type == 'l')
            symlinks.insert(member_path(m.name));
    for (const ArchiveMember &m : members) {
        const std::string name = member_path(m.name);
        // The archive's own top folder ("./").
        if (name.empty() || name == ".")
            continue;
        // Comes before the tree test, because this rule holds for members outside the tree as
        // well.
        if (name[0] == '/' || has_parent_step(name))
            return m.name;
        if (!in_member_tree(name, tree))
            continue;
        if (m.type == 'l' && !link_stays_inside(name, m.link, tree))
            return m.name;
        // A hard link names another member from the archive's top, not from its own folder, so its
        // target is tested as a member name without resolving steps.
        if (m.type == 'h') {
            const std::string target = member_path(m.link);
            if (target.empty() || target[0] == '/' || has_parent_step(target) || !in_member_tree(target, tree))
                return m.name;
        }
        // Written through a link of the archive, it would land wherever
        // that link points.
        std::string prefix;
        const std::vector<std::string> parts = components(name);
        // Stops before the last part: for a/b/c only a and a/b are looked up, so a symbolic link
        // is not refused for being in the set itself.
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? "/" : "") + parts[i];
            if (symlinks.count(prefix) != 0)
                return m.name;
        }
    }
    return "";
}

unsigned long long room_for_unpacking(const std::string &folder)
{
    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) != 0)
        return 0;
    const unsigned long long free_bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return free_bytes > kRoomLeftFree ? free_bytes - kRoomLeftFree : 0;
}

Unpacked gunzip_archive(int fd, const std::string &plain)
{
    // zlib closes what it reads from.
    const int in_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (in_fd < 0 || lseek(in_fd, 0, SEEK_SET) != 0) {
        if (in_fd >= 0)
            close(in_fd);
        return Unpacked::damaged;
    }
    gzFile in = gzdopen(in_fd, "rb");
    if (in == nullptr) {
        close(in_fd);
        return Unpacked::damaged;
    }
    gzbuffer(in, 1 << 17);
    const int out = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Unpacked result = out >= 0 ? Unpacked::whole : Unpacked::unwritten;
    const std::string folder = plain.substr(0, plain.find_last_of('/') + 1);
    const unsigned long long room = room_for_unpacking(folder.empty() ? "." : folder);
    unsigned long long written = 0;
    std::vector<char> buf(1 << 20);
    while (result == Unpacked::whole) {
        const int n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0) {
            result = Unpacked::damaged;
        } else if (n == 0) {
            int error = Z_OK;
            gzerror(in, &error);
            if (error != Z_OK)
                result = Unpacked::damaged;
            break;
        } else {
            written += static_cast<unsigned long long>(n);
            if (written > kMostUnpackedBytes) {
                result = Unpacked::too_large;
                break;
            }
            if (written > room) {
                result = Unpacked::no_room;
                break;
            }
            for (ssize_t done = 0; result == Unpacked::whole && done < n;) {
                const ssize_t w = write(out, buf.data() + done, size_t(n - done));
                if (w <= 0)
                    result = w < 0 && errno == ENOSPC ? Unpacked::no_room : Unpacked::unwritten;
                done += w > 0 ? w : 0;
            }
        }
    }
    // Not gzip at all: gzread passes such a file through as it is.
    if (result == Unpacked::whole && gzdirect(in) != 0)
        result = Unpacked::damaged;
    gzclose(in);
    if (out >= 0 && close(out) != 0 && result == Unpacked::whole)
        result = errno == ENOSPC ? Unpacked::no_room : Unpacked::unwritten;
    if (result != Unpacked::whole && out >= 0)
        unlink(plain.c_str());
    return result;
}

bool write_tree_member_list(const std::vector<ArchiveMember> &members, const std::string &tree,
                            const std::string &list)
{
    std::string names;
    for (const ArchiveMember &m : members)
        if (in_member_tree(member_path(m.name), tree))
            names += m.name + '\0';
    const int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool written = write_all(fd, names.data(), names.size());
    return close(fd) == 0 && written;
}

unsigned long long tree_member_bytes(const std::vector<ArchiveMember> &members, const std::string &tree)
{
    unsigned long long bytes = 0;
    for (const ArchiveMember &m : members)
        if (m.type == '-' && in_member_tree(member_path(m.name), tree))
            bytes += m.size;
    return bytes;
}

std::vector<std::string> extract_listed_members(const std::string &plain, const std::string &list,
                                                const std::string &folder)
{
    // Each member named once, as written; a folder's name brings only
    // itself, its members come by their own names.
    return {"tar",     "--extract",     "--file", plain, "--directory", folder, "--no-recursion", "--null",
            "--verbatim-files-from", "--no-wildcards", "--files-from", list};
}

bool list_archive(const std::string &plain, std::vector<ArchiveMember> *members)
{
    std::string listing;
    // C quoting writes a newline in a name as an escape, keeping one member to a line, and numeric
    // owners keep spaces in user names from shifting the fields.
    return run_program_output({"tar", "--list", "--verbose", "--numeric-owner", "--quoting-style=c", "--file", plain},
                              &listing) == 0 &&
           parse_archive_listing(listing, members);
}

#include "sysadmin/upgrade.h"

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "sysadmin/installed_tree.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

const char *const kUpgradeArchivePath = "/usbdisk/~tavo.cfg";

namespace {

const char kTreeName[] = "opt/tavo";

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
                int value = 0, digits = 0;
                while (digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7') {
                    value = value * 8 + (line[pos] - '0');
                    ++pos;
                    ++digits;
                }
                --pos;
                *out += static_cast<char>(value);
            } else {
                *out += c;
            }
        }
    }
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

// The name with leading "./" and trailing "/" taken off.
std::string normalised(std::string name)
{
    while (name.compare(0, 2, "./") == 0)
        name.erase(0, 2);
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    return name;
}

std::vector<std::string> components(const std::string &path)
{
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

bool in_tree(const std::string &name) { return name == kTreeName || name.compare(0, 9, "opt/tavo/") == 0; }

// Whether a symbolic link at name with this target points inside the tree.
bool link_stays_inside(const std::string &name, const std::string &target)
{
    if (target.empty())
        return false;
    if (target[0] == '/') {
        const std::string t = normalised(target);
        return !has_parent_step(t) && (t == "/opt/tavo" || t.compare(0, 10, "/opt/tavo/") == 0);
    }
    std::vector<std::string> at = components(name);
    at.pop_back(); // the link's own folder
    for (const std::string &p : components(target)) {
        if (p == "..") {
            // Never above opt/tavo itself.
            if (at.size() <= 2)
                return false;
            at.pop_back();
        } else {
            at.push_back(p);
        }
    }
    return at.size() >= 2 && at[0] == "opt" && at[1] == "tavo";
}

bool is_real_directory(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Copies one entry of a folder: a link as a link, a file with its mode.
bool copy_entry(const std::string &from, const std::string &to)
{
    struct stat st;
    if (lstat(from.c_str(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        std::string target(size_t(st.st_size) + 1, '\0');
        const ssize_t n = readlink(from.c_str(), &target[0], target.size());
        if (n < 0 || size_t(n) >= target.size())
            return false;
        target.resize(size_t(n));
        return symlink(target.c_str(), to.c_str()) == 0;
    }
    if (!S_ISREG(st.st_mode))
        return true;
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    bool ok = out >= 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all(out, buffer, size_t(n));
    }
    close(in);
    if (out >= 0)
        ok = close(out) == 0 && ok;
    return ok;
}

} // namespace

bool carry_over_printer_library(const std::string &installed, const std::string &staged)
{
    const std::string from = installed + "/lib", to = staged + "/lib";
    DIR *d = opendir(from.c_str());
    if (d == nullptr)
        return true;
    std::vector<std::string> names;
    while (const dirent *e = readdir(d))
        if (std::string(e->d_name).compare(0, sizeof kPrinterLibraryPrefix - 1, kPrinterLibraryPrefix) == 0)
            names.push_back(e->d_name);
    closedir(d);
    bool ok = true;
    for (const std::string &name : names) {
        if (exists(to + "/" + name))
            continue;
        if (!is_real_directory(to) && mkdir(to.c_str(), 0755) != 0) {
            ok = false;
            break;
        }
        ok = copy_entry(from + "/" + name, to + "/" + name) && ok;
    }
    return ok;
}

namespace {

// Unpacks the gzip layer of the archive into a plain tar file, once: the
// listing and the extraction both read that, instead of decompressing the
// archive twice. FALSE when the archive is damaged or cut short (zlib
// checks the length and the CRC at its end) or the copy cannot be written.
bool gunzip_to(const std::string &archive, const std::string &plain)
{
    int in_fd = open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (in_fd < 0)
        return false;
    gzFile in = gzdopen(in_fd, "rb");
    if (in == nullptr) {
        close(in_fd);
        return false;
    }
    gzbuffer(in, 1 << 17);
    int out = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool whole = out >= 0;
    std::vector<char> buf(1 << 20);
    while (whole) {
        const int n = gzread(in, buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0) {
            whole = false;
        } else if (n == 0) {
            int error = Z_OK;
            gzerror(in, &error);
            whole = error == Z_OK;
            break;
        } else {
            for (ssize_t done = 0; whole && done < n;) {
                const ssize_t w = write(out, buf.data() + done, size_t(n - done));
                whole = w > 0;
                done += w > 0 ? w : 0;
            }
        }
    }
    // Not gzip at all: gzread passes such a file through as it is.
    whole = whole && gzdirect(in) == 0;
    gzclose(in);
    if (out >= 0)
        whole = close(out) == 0 && whole;
    return whole;
}

UpgradeStep unpack_checked(const std::string &archive, const std::string &staging, std::string *escaping);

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
        if (!parse_member_line(line, &m))
            return false;
        members->push_back(m);
    }
    return true;
}

std::string escaping_member(const std::vector<ArchiveMember> &members)
{
    std::set<std::string> symlinks;
    for (const ArchiveMember &m : members)
        if (m.type == 'l')
            symlinks.insert(normalised(m.name));
    for (const ArchiveMember &m : members) {
        const std::string name = normalised(m.name);
        // The archive's own top folder ("./").
        if (name.empty() || name == ".")
            continue;
        if (name[0] == '/' || has_parent_step(name))
            return m.name;
        if (!in_tree(name))
            continue;
        if (m.type == 'l' && !link_stays_inside(name, m.link))
            return m.name;
        if (m.type == 'h') {
            const std::string target = normalised(m.link);
            if (target.empty() || target[0] == '/' || has_parent_step(target) || !in_tree(target))
                return m.name;
        }
        // Written through a link of the archive, it would land wherever
        // that link points.
        std::string prefix;
        const std::vector<std::string> parts = components(name);
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            prefix += (i ? "/" : "") + parts[i];
            if (symlinks.count(prefix) != 0)
                return m.name;
        }
    }
    return "";
}

std::string helper_reason(const std::string &said)
{
    std::string reason = said;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    const std::string::size_type newline = reason.rfind('\n');
    if (newline != std::string::npos)
        reason = reason.substr(newline + 1);
    if (reason.size() > 300)
        reason = reason.substr(0, 300);
    return reason;
}

namespace {

// The staging folder, there and empty. The package makes it; under a root
// (or should it be gone) the program makes it, its own and private.
bool ready_staging(const std::string &staging)
{
    make_parent_dirs(staging);
    if (mkdir(staging.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return is_real_directory(staging) && empty_folder(staging);
}

// The helper takes no paths: its staging and installed trees are fixed.
int run_upgrade_helper(std::string *said)
{
    if (platform_sandboxed()) {
        return run_with_superuser_rights_output({kUpgradeHelperPath}, [&] {
            return run_program_output({TAVO_BUILD_UPGRADE_HELPER}, said, ProgramErrors::captured);
        }, said);
    }
    if (geteuid() == 0)
        return run_program_output({kUpgradeHelperPath}, said, ProgramErrors::captured);
    return run_with_superuser_rights_output({kUpgradeHelperPath}, nullptr, said);
}

} // namespace

UpgradeOutcome install_upgrade_archive(const std::string &archive)
{
    UpgradeOutcome outcome;
    const std::string installed = sys_path(kInstalledTreePath);
    const std::string staging = sys_path(kUpgradeStagingPath);
    if (!ready_staging(staging)) {
        outcome.step = UpgradeStep::extract_failed;
        return outcome;
    }
    outcome.step = unpack_checked(archive, staging, &outcome.member);
    if (outcome.step == UpgradeStep::done && !carry_over_printer_library(installed, staging + "/" + kTreeName))
        outcome.step = UpgradeStep::extract_failed;
    if (outcome.step != UpgradeStep::done) {
        empty_folder(staging);
        return outcome;
    }
    std::string said;
    if (run_upgrade_helper(&said) != 0) {
        outcome.step = UpgradeStep::swap_failed;
        outcome.reason = helper_reason(said);
    }
    // The helper empties it; whatever it could not reach is ours.
    empty_folder(staging);
    return outcome;
}

namespace {

// Lists and checks the archive, then unpacks its tree into
// staging/opt/tavo; nothing is unpacked unless every member passed.
UpgradeStep unpack_checked(const std::string &archive, const std::string &staging, std::string *escaping)
{
    const std::string plain = staging + "/archive.tar";
    std::string listing;
    if (!gunzip_to(archive, plain) ||
        run_program_output({"tar", "--list", "--verbose", "--numeric-owner", "--quoting-style=c", "--file", plain},
                           &listing) != 0)
        return UpgradeStep::unreadable;
    std::vector<ArchiveMember> members;
    if (!parse_archive_listing(listing, &members))
        return UpgradeStep::unreadable;
    *escaping = escaping_member(members);
    if (!escaping->empty())
        return UpgradeStep::escaping;
    // The tree's members as the archive names them ("opt/tavo" or
    // "./opt/tavo"), each handed to tar as it stands.
    std::set<std::string> tree_names;
    for (const ArchiveMember &m : members) {
        if (!in_tree(normalised(m.name)))
            continue;
        const std::string::size_type at = m.name.find(kTreeName);
        tree_names.insert(m.name.substr(0, at + sizeof kTreeName - 1));
    }
    if (tree_names.empty())
        return UpgradeStep::no_tree;

    std::vector<std::string> extract = {"tar", "--extract", "--file", plain, "--directory", staging,
                                        "--no-same-owner", "--no-overwrite-dir", "--no-wildcards"};
    extract.insert(extract.end(), tree_names.begin(), tree_names.end());
    const bool unpacked = run_program(extract) == 0 && is_real_directory(staging + "/" + kTreeName);
    // Its pages need never reach the disk.
    unlink(plain.c_str());
    return unpacked ? UpgradeStep::done : UpgradeStep::extract_failed;
}

} // namespace

#include "sysadmin/staged_install.h"

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "sysadmin/archive_members.h"
#include "sysadmin/installed_tree.h"
#include "sysadmin/upgrade_signature.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

const char *const kStagedTreeName = "opt/tavo";

namespace {

struct Copy {
    bool as_root = false;
    uid_t owner = 0; // the extracted tree's: root, or whoever runs the helper under a root
    std::size_t entries = 0;
    unsigned long long bytes = 0;
    std::string reason;
};

// The factory account files that "SSH password default" copies over the
// machine's own as root: made at the install from the machine's accounts,
// never brought by an archive, so the new tree takes the installed tree's.
const char *const kFactoryAccountFiles[] = {"passwd", "shadow"};

bool is_account_file(const std::string &name)
{
    for (const char *account : kFactoryAccountFiles)
        if (name == account)
            return true;
    return false;
}

bool refuse(Copy &c, const std::string &why)
{
    if (c.reason.empty())
        c.reason = why;
    return false;
}

// The helper's status for a refused upgrade, the installed tree untouched.
int refused(Copy &c, const std::string &why)
{
    refuse(c, why);
    return 1;
}

std::string system_error(const std::string &what) { return what + ": " + strerror(errno); }

// What the installed tree keeps of a mode: no set-id bits, nothing anyone
// may write to.
mode_t kept_mode(mode_t mode) { return mode & 07777 & ~mode_t(S_ISUID | S_ISGID | S_IWOTH); }

// A link's target may climb only from where the link lies and no higher
// than the tree's top, then descend by name; a ".." after a name could
// climb out through a link. An absolute one names the installed tree.
bool link_stays_inside(const std::string &target, int folder_depth)
{
    if (target.empty() || target.size() >= PATH_MAX)
        return false;
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = 0; i <= target.size(); ++i) {
        if (i == target.size() || target[i] == '/') {
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        } else {
            part += target[i];
        }
    }
    bool named = false;
    int climbs = 0;
    for (const std::string &p : parts) {
        if (p != "..") {
            named = true;
        } else if (named) {
            return false;
        } else {
            ++climbs;
        }
    }
    if (target[0] != '/')
        return climbs <= folder_depth;
    // "/opt/tavo" and below it.
    const std::string tree = kInstalledTreePath;
    return climbs == 0 && (target.compare(0, tree.size(), tree) == 0) &&
           (target.size() == tree.size() || target[tree.size()] == '/');
}

// The file's bytes as they were when it was looked at, however it changes
// meanwhile.
bool copy_bytes(int from, int to, off_t size)
{
    off_t done = 0;
    while (done < size) {
        const ssize_t n = sendfile(to, from, nullptr, std::size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Why an entry that is no file, folder or link is refused.
std::string type_fault(const struct stat &st, const std::string &shown)
{
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return shown + " is a device file";
    if (S_ISFIFO(st.st_mode))
        return shown + " is a fifo";
    if (S_ISSOCK(st.st_mode))
        return shown + " is a socket";
    return shown + " is not a file, folder or link";
}

// The names in a folder, "." and ".." left out (bounded: a folder with
// more entries than a tree may hold is refused by the caller's count).
bool folder_names(int dirfd, std::vector<std::string> *names)
{
    const int listing = dup(dirfd);
    DIR *d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (d == nullptr) {
        if (listing >= 0)
            close(listing);
        return false;
    }
    errno = 0;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names->push_back(name);
        if (names->size() > kStagedTreeMostEntries)
            break;
    }
    const bool listed = errno == 0;
    closedir(d);
    return listed;
}

// An entry as the checks see it, counted; FALSE (with the reason) when it
// is not the staging folder owner's.
bool look_at(Copy &c, int dirfd, const std::string &name, const std::string &shown, struct stat *st)
{
    if (++c.entries > kStagedTreeMostEntries)
        return refuse(c, "the new program holds too many files");
    if (fstatat(dirfd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
        return refuse(c, system_error(shown));
    if (st->st_uid != c.owner)
        return refuse(c, shown + " is not the helper's own file");
    return true;
}

bool check_link(Copy &c, int dirfd, const std::string &name, const std::string &shown, int depth, std::string *text)
{
    char target[PATH_MAX];
    const ssize_t n = readlinkat(dirfd, name.c_str(), target, sizeof target);
    if (n <= 0 || std::size_t(n) >= sizeof target)
        return refuse(c, shown + " is a link that cannot be read");
    text->assign(target, std::size_t(n));
    if (!link_stays_inside(*text, depth))
        return refuse(c, shown + " links outside " + kInstalledTreePath);
    return true;
}

// The entry opened as it was looked at: the same file, not one put in its
// place meanwhile.
bool same_file(const struct stat &a, const struct stat &b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// The kiosk session runs the program as its own user, neither root nor of
// root's group: whatever the tree holds, that user must read (and enter).
bool readable_by_everyone(Copy &c, mode_t mode, const std::string &shown)
{
    if (S_ISDIR(mode) && (mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH))
        return refuse(c, shown + " cannot be entered by the program's user");
    if (S_ISREG(mode) && (mode & S_IROTH) == 0)
        return refuse(c, shown + " cannot be read by the program's user");
    return true;
}

// Makes an entry root's and its mode the kept one.
bool take_over(Copy &c, int fd, mode_t mode, const std::string &shown)
{
    if ((c.as_root && fchown(fd, 0, 0) != 0) || fchmod(fd, kept_mode(mode)) != 0)
        return refuse(c, system_error(shown));
    return true;
}

// The tree the helper unpacked into its private folder, checked and taken
// over where it lies.
bool adopt_folder(Copy &c, int dirfd, const std::string &at, int depth);

bool adopt_entry(Copy &c, int dirfd, const std::string &name, const std::string &at, int depth)
{
    const std::string shown = at + "/" + name;
    struct stat st;
    if (!look_at(c, dirfd, name, shown, &st))
        return false;
    if (S_ISLNK(st.st_mode)) {
        std::string text;
        if (!check_link(c, dirfd, name, shown, depth, &text))
            return false;
        if (c.as_root && fchownat(dirfd, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(c, system_error(shown));
        return true;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return refuse(c, type_fault(st, shown));
    if (S_ISDIR(st.st_mode) && depth + 1 > kStagedTreeDeepest)
        return refuse(c, "the new program's folders lie too deep");
    const int fd = openat(dirfd, name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
    if (fd < 0)
        return refuse(c, system_error(shown));
    struct stat opened;
    bool ok = fstat(fd, &opened) == 0 && same_file(st, opened) && (opened.st_mode & S_IFMT) == (st.st_mode & S_IFMT);
    if (!ok)
        refuse(c, shown + " changed while it was checked");
    if (ok && S_ISREG(opened.st_mode)) {
        // A second name may lie outside the tree: what is done to this one
        // would be done to that file too.
        if (opened.st_nlink > 1)
            ok = refuse(c, shown + " has more than one link");
        c.bytes += static_cast<unsigned long long>(opened.st_size);
        if (ok && c.bytes > kStagedTreeMostBytes)
            ok = refuse(c, "the new program is too large");
    }
    ok = ok && readable_by_everyone(c, opened.st_mode, shown);
    ok = ok && take_over(c, fd, opened.st_mode, shown);
    if (ok && S_ISDIR(opened.st_mode))
        ok = adopt_folder(c, fd, shown, depth + 1);
    close(fd);
    return ok;
}

bool adopt_folder(Copy &c, int dirfd, const std::string &at, int depth)
{
    std::vector<std::string> names;
    if (!folder_names(dirfd, &names))
        return refuse(c, system_error(at));
    for (const std::string &name : names) {
        // An archive's account files (say, of a tree packed on a cabinet)
        // give way to the installed ones.
        if (depth == 0 && is_account_file(name)) {
            if (!remove_tree_at(dirfd, name.c_str()))
                return refuse(c, system_error(at + "/" + name));
            continue;
        }
        if (!adopt_entry(c, dirfd, name, at, depth))
            return false;
    }
    return true;
}

std::string parent_of(const std::string &path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The installed tree's account files into the new one, owner, group and
// mode as they were (the shadow file's group is shadow).
bool carry_over_accounts(Copy &c, const std::string &installed, int to)
{
    const int from = open(installed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return errno == ENOENT || refuse(c, system_error(installed));
    bool ok = true;
    for (const char *name : kFactoryAccountFiles) {
        const int in = openat(from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            continue;
        struct stat st;
        int out = -1;
        ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) &&
             (out = openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) >= 0 &&
             copy_bytes(in, out, st.st_size) && (!c.as_root || fchown(out, st.st_uid, st.st_gid) == 0) &&
             fchmod(out, st.st_mode & 0777) == 0;
        if (out >= 0)
            ok = close(out) == 0 && ok;
        close(in);
        if (!ok) {
            refuse(c, system_error(installed + "/" + name));
            break;
        }
    }
    close(from);
    return ok;
}

// The printer maker's library is put into lib/ by hand on each cabinet and
// comes in no upgrade archive: every lib/libp95d.so* of the installed tree
// that the new tree lacks is copied into it (a link as a link).
constexpr char kPrinterLibraryPrefix[] = "libp95d.so";

bool carry_over_printer_library(Copy &c, const std::string &installed, int to)
{
    const std::string from_path = installed + "/lib";
    const int from = open(from_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return true;
    std::vector<std::string> names, wanted;
    const bool listed = folder_names(from, &names);
    for (const std::string &name : names)
        if (name.compare(0, sizeof kPrinterLibraryPrefix - 1, kPrinterLibraryPrefix) == 0)
            wanted.push_back(name);
    int lib = -1;
    bool ok = listed;
    for (const std::string &name : wanted) {
        if (lib < 0) {
            if (mkdirat(to, "lib", 0755) != 0 && errno != EEXIST)
                ok = false;
            lib = openat(to, "lib", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (lib < 0) {
                ok = false;
                break;
            }
        }
        struct stat st;
        if (fstatat(lib, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = readlinkat(from, name.c_str(), target, sizeof target);
            ok = n > 0 && std::size_t(n) < sizeof target &&
                 symlinkat(std::string(target, std::size_t(n)).c_str(), lib, name.c_str()) == 0 && ok;
        } else if (S_ISREG(st.st_mode)) {
            const int in = openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            const int out =
                in >= 0 ? openat(lib, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
            bool copied = out >= 0 && copy_bytes(in, out, st.st_size) && fchmod(out, kept_mode(st.st_mode)) == 0;
            if (out >= 0)
                copied = close(out) == 0 && copied;
            if (in >= 0)
                close(in);
            ok = copied && ok;
        }
    }
    if (lib >= 0)
        close(lib);
    close(from);
    return ok || refuse(c, system_error(from_path));
}

// The program the kiosk session starts.
bool program_is_runnable(Copy &c, int tree)
{
    struct stat st;
    if (fstatat(tree, "tavo", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return refuse(c, "the new program holds no file opt/tavo/tavo");
    if ((st.st_mode & S_IXOTH) == 0)
        return refuse(c, "opt/tavo/tavo cannot be run by the program's user");
    return true;
}

// Copies the file at path (never through a link, never a fifo) to the new
// file at copy, at most `most` bytes: what is checked and used is that
// copy, which only root can reach, whatever becomes of the original.
enum class Copied { whole, missing, too_large, no_room, failed };

Copied copy_bounded(const std::string &path, const std::string &copy, unsigned long long most)
{
    const int in = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return errno == ENOENT ? Copied::missing : Copied::failed;
    struct stat st;
    Copied result = fstat(in, &st) == 0 && S_ISREG(st.st_mode) ? Copied::whole : Copied::failed;
    if (result == Copied::whole && static_cast<unsigned long long>(st.st_size) > most)
        result = Copied::too_large;
    const std::string folder = copy.substr(0, copy.find_last_of('/') + 1);
    const unsigned long long room = room_for_unpacking(folder);
    if (result == Copied::whole && static_cast<unsigned long long>(st.st_size) > room)
        result = Copied::no_room;
    const int out = result == Copied::whole
                        ? open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                        : -1;
    if (result == Copied::whole && out < 0)
        result = Copied::failed;
    unsigned long long done = 0;
    std::vector<char> buf(1 << 20);
    while (result == Copied::whole) {
        const ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = Copied::failed;
        if (n <= 0)
            break;
        // It may have grown since it was looked at.
        done += static_cast<unsigned long long>(n);
        if (done > most)
            result = Copied::too_large;
        else if (done > room)
            result = Copied::no_room;
        else if (!write_all(out, buf.data(), std::size_t(n)))
            result = Copied::failed;
    }
    if (out >= 0 && close(out) != 0 && result == Copied::whole)
        result = Copied::failed;
    close(in);
    return result;
}

// Records (or, with none, forgets) the pending update the new tree brings,
// for apply-update to take that file and no other.
bool record_pending_update(Copy &c, int private_fd, const std::string &installed)
{
    const std::string update = installed + "/updates.tar.gz";
    const int fd = open(update.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (unlinkat(private_fd, kPendingUpdateRecordName, 0) != 0 && errno != ENOENT)
            return refuse(c, system_error(std::string(kUpgradePrivatePath) + "/" + kPendingUpdateRecordName));
        return true;
    }
    std::string digest;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && sha256_of_fd(fd, &digest);
    close(fd);
    const std::string part = std::string(kPendingUpdateRecordName) + ".part";
    unlinkat(private_fd, part.c_str(), 0);
    const int out = ok ? openat(private_fd, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                       : -1;
    const std::string line = digest + "  updates.tar.gz\n";
    ok = out >= 0 && write_all(out, line.data(), line.size()) && fsync(out) == 0;
    if (out >= 0)
        ok = close(out) == 0 && ok;
    ok = ok && renameat(private_fd, part.c_str(), private_fd, kPendingUpdateRecordName) == 0;
    if (!ok)
        return refuse(c, system_error(std::string(kUpgradePrivatePath) + "/" + kPendingUpdateRecordName));
    return true;
}

const char *copied_fault(Copied copied)
{
    switch (copied) {
    case Copied::whole: return "";
    case Copied::missing: return "is missing";
    case Copied::too_large: return "is too large";
    case Copied::no_room: return "cannot be copied: not enough room";
    case Copied::failed: break;
    }
    return "cannot be copied";
}

// The archive's tree unpacked into a new folder beside the installed one
// (so the swap is a rename on one file system); "" on success, with the
// folder's path in *work.
bool unpack_tree(Copy &c, const std::string &plain, const std::string &list, const std::string &installed,
                 std::string *work)
{
    const std::string parent = parent_of(installed);
    std::string folder = parent + "/.tavo-upgrade-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr)
        return refuse(c, system_error(parent));
    *work = folder;
    std::vector<std::string> extract = extract_listed_members(plain, list, folder);
    // Root's files whatever the archive says; the modes are the archive's,
    // checked below.
    extract.insert(extract.end(), {"--no-same-owner", "--same-permissions"});
    std::string said;
    if (run_program_output(extract, &said, ProgramErrors::captured) != 0) {
        const std::string why = helper_reason(said);
        return refuse(c, "the archive could not be unpacked whole" + (why.empty() ? std::string() : ": " + why));
    }
    return true;
}

int install_from(Copy &c, int private_fd, const std::string &private_path, const std::string &installed)
{
    // A work folder of its own inside root's private folder.
    std::string work = private_path + "/upgrade.XXXXXX";
    if (mkdtemp(&work[0]) == nullptr)
        return refused(c, system_error(kUpgradePrivatePath));
    // Gone with whatever it holds, however this ends.
    struct Cleanup {
        int folder;
        std::string name;
        ~Cleanup()
        {
            if (!remove_tree_at(folder, name.c_str()))
                fprintf(stderr, "install-upgrade: %s/%s could not be removed\n", kUpgradePrivatePath, name.c_str());
        }
    } cleanup{private_fd, work.substr(work.find_last_of('/') + 1)};

    const std::string archive = work + "/archive.tar.gz", signature = work + "/archive.tar.gz.sig";
    const Copied archive_copied = copy_bounded(sys_path(kUpgradeArchivePath), archive, kMostUnpackedBytes);
    if (archive_copied != Copied::whole)
        return refused(c, std::string(kUpgradeArchivePath) + " " + copied_fault(archive_copied));
    const Copied signature_copied = copy_bounded(sys_path(kUpgradeSignaturePath), signature, kMostSignatureBytes);
    if (signature_copied == Copied::missing)
        return refused(c, std::string("the upgrade is not signed: no ") + kUpgradeSignaturePath);
    if (signature_copied != Copied::whole)
        return refused(c, std::string(kUpgradeSignaturePath) + " " + copied_fault(signature_copied));
    const std::string home = work + "/gnupg";
    if (mkdir(home.c_str(), 0700) != 0)
        return refused(c, system_error(home));
    const std::string unsigned_why = signature_refusal(archive, signature, sys_path(kUpgradeKeyringPath), home);
    if (!unsigned_why.empty())
        return refused(c, unsigned_why);
    if (signed_upgrade_checked_for_test != nullptr)
        signed_upgrade_checked_for_test();

    // From here on only the checked copy is read.
    const std::string plain = work + "/archive.tar", list = work + "/members";
    const int fd = open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const Unpacked unpacked = fd >= 0 ? gunzip_archive(fd, plain) : Unpacked::unwritten;
    if (fd >= 0)
        close(fd);
    unlink(archive.c_str());
    switch (unpacked) {
    case Unpacked::whole: break;
    case Unpacked::damaged: return refused(c, "the archive is damaged");
    case Unpacked::too_large: return refused(c, "the archive unpacks to more than 2 GiB");
    case Unpacked::no_room:
        return refused(c, std::string("not enough room in ") + kUpgradePrivatePath + " to unpack the archive");
    case Unpacked::unwritten: return refused(c, system_error(kUpgradePrivatePath));
    }
    std::vector<ArchiveMember> members;
    if (!list_archive(plain, &members))
        return refused(c, "the archive cannot be listed");
    const std::string escaping = escaping_member(members, kStagedTreeName);
    if (!escaping.empty())
        return refused(c, "the member " + shown_member_name(escaping) + " would be written outside /opt/tavo");
    if (!std::any_of(members.begin(), members.end(),
                     [](const ArchiveMember &m) { return in_member_tree(member_path(m.name), kStagedTreeName); }))
        return refused(c, "the archive holds no opt/tavo");
    if (tree_member_bytes(members, kStagedTreeName) > room_for_unpacking(parent_of(installed)))
        return refused(c, std::string("not enough room beside ") + kInstalledTreePath + " to unpack the new program");
    if (!write_tree_member_list(members, kStagedTreeName, list))
        return refused(c, system_error(list));

    std::string tree_work;
    const bool unpacked_tree = unpack_tree(c, plain, list, installed, &tree_work);
    unlink(plain.c_str());
    if (tree_work.empty())
        return 1;
    const std::string tree_parent = parent_of(tree_work);
    const std::string tree_work_name = tree_work.substr(tree_work.find_last_of('/') + 1);
    const int parent_fd = open(tree_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int made = -1;
    bool ok = unpacked_tree && parent_fd >= 0;
    if (ok) {
        const int opt =
            openat(parent_fd, (tree_work_name + "/opt").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        made = opt >= 0 ? openat(opt, "tavo", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (opt >= 0)
            close(opt);
        struct stat tree_st;
        ok = made >= 0 && fstat(made, &tree_st) == 0;
        if (!ok)
            refuse(c, "the archive holds no folder opt/tavo");
        ok = ok && readable_by_everyone(c, tree_st.st_mode, kStagedTreeName) &&
             take_over(c, made, tree_st.st_mode, kStagedTreeName) && adopt_folder(c, made, kStagedTreeName, 0) &&
             program_is_runnable(c, made) && carry_over_accounts(c, installed, made) &&
             carry_over_printer_library(c, installed, made);
    }
    // On the disk before it takes the installed tree's place: a power cut
    // must find one whole tree or the other.
    if (ok && syncfs(made) != 0)
        ok = refuse(c, system_error(tree_work));
    if (made >= 0)
        close(made);
    int status = ok ? 0 : 1;
    if (ok) {
        const std::string previous = tree_work + "/previous";
        switch (swap_in(tree_work + "/opt/tavo", installed, previous)) {
        case Swap::done: break;
        case Swap::unchanged:
            status = 1;
            refuse(c, system_error(kInstalledTreePath));
            break;
        case Swap::rolled_back_failed:
            status = 3;
            refuse(c, std::string("the old program could not be put back: it is kept in ") + previous);
            break;
        }
    }
    if (status == 0) {
        fsync(parent_fd);
        if (!record_pending_update(c, private_fd, installed)) {
            // The tree is in: apply-update will refuse its update and say so.
            fprintf(stderr, "install-upgrade: %s\n", c.reason.c_str());
            c.reason.clear();
        }
    }
    // The old tree (or the refused one) goes with the work folder, unless
    // it is the only one left.
    if (status != 3 && parent_fd >= 0 && !remove_tree_at(parent_fd, tree_work_name.c_str()))
        fprintf(stderr, "install-upgrade: %s could not be removed\n", tree_work.c_str());
    if (parent_fd >= 0)
        close(parent_fd);
    return status;
}

} // namespace

void (*signed_upgrade_checked_for_test)() = nullptr;
const char *const kPendingUpdateRecordName = "pending-update.sha256";

HelperOutcome install_signed_upgrade()
{
    Copy c;
    c.as_root = geteuid() == 0;
    c.owner = geteuid();
    HelperOutcome outcome;
    const std::string private_path = sys_path(kUpgradePrivatePath);
    std::string why;
    const int private_fd = open_private_folder(private_path, c.owner, &why);
    if (private_fd < 0) {
        outcome.status = 1;
        outcome.reason = why;
        return outcome;
    }
    outcome.status = install_from(c, private_fd, private_path, sys_path(kInstalledTreePath));
    close(private_fd);
    if (outcome.status != 0)
        outcome.reason = c.reason.empty() ? std::string("the upgrade was refused") : c.reason;
    return outcome;
}

#include "sysadmin/staged_install.h"

#include "platform/paths.h"
#include "sysadmin/installed_tree.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char *const kStagedTreeName = "opt/tavo";

namespace {

struct Copy {
    bool as_root = false;
    uid_t owner = 0; // the staging folder's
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

void keep_times(int fd, const struct stat &st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(fd, times);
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
        return refuse(c, shown + " is not the upgrade's own file");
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

// Makes an entry root's and its mode the kept one.
bool take_over(Copy &c, int fd, mode_t mode, const std::string &shown)
{
    if ((c.as_root && fchown(fd, 0, 0) != 0) || fchmod(fd, kept_mode(mode)) != 0)
        return refuse(c, system_error(shown));
    return true;
}

// The tree moved out of the staging folder, taken over where it lies: each
// folder is root's before its entries are read, so nothing can be put into
// it behind the check.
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
        c.bytes += static_cast<unsigned long long>(opened.st_size);
        if (c.bytes > kStagedTreeMostBytes)
            ok = refuse(c, "the new program is too large");
    }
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

bool copy_folder(Copy &c, int from, int to, const std::string &at, int depth);

bool copy_entry(Copy &c, int from, int to, const std::string &name, const std::string &at, int depth)
{
    const std::string shown = at + "/" + name;
    struct stat st;
    if (!look_at(c, from, name, shown, &st))
        return false;
    if (S_ISLNK(st.st_mode)) {
        std::string text;
        if (!check_link(c, from, name, shown, depth, &text))
            return false;
        if (symlinkat(text.c_str(), to, name.c_str()) != 0)
            return refuse(c, system_error(shown));
        if (c.as_root && fchownat(to, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(c, system_error(shown));
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        if (depth + 1 > kStagedTreeDeepest)
            return refuse(c, "the new program's folders lie too deep");
        const int sub = openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            return refuse(c, system_error(shown));
        struct stat opened;
        int made = -1;
        bool ok = fstat(sub, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev;
        if (!ok)
            refuse(c, shown + " changed while it was copied");
        if (ok && (mkdirat(to, name.c_str(), 0700) != 0 ||
                   (made = openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0))
            ok = refuse(c, system_error(shown));
        ok = ok && copy_folder(c, sub, made, shown, depth + 1);
        // The folder's own mode last: it may forbid writing into it.
        if (ok && ((c.as_root && fchown(made, 0, 0) != 0) || fchmod(made, kept_mode(opened.st_mode)) != 0))
            ok = refuse(c, system_error(shown));
        if (ok)
            keep_times(made, opened);
        if (made >= 0)
            close(made);
        close(sub);
        return ok;
    }
    if (S_ISREG(st.st_mode)) {
        // Not blocking: should it have become a fifo since, the open must
        // not wait for a writer.
        const int in = openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (in < 0)
            return refuse(c, system_error(shown));
        struct stat opened;
        bool ok = fstat(in, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_ino == st.st_ino &&
                  opened.st_dev == st.st_dev && opened.st_uid == c.owner;
        if (!ok)
            refuse(c, shown + " changed while it was copied");
        c.bytes += static_cast<unsigned long long>(opened.st_size);
        if (ok && c.bytes > kStagedTreeMostBytes)
            ok = refuse(c, "the new program is too large");
        int out = -1;
        if (ok && (out = openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)) < 0)
            ok = refuse(c, system_error(shown));
        if (ok && !copy_bytes(in, out, opened.st_size))
            ok = refuse(c, system_error(shown));
        if (ok && ((c.as_root && fchown(out, 0, 0) != 0) || fchmod(out, kept_mode(opened.st_mode)) != 0))
            ok = refuse(c, system_error(shown));
        if (ok)
            keep_times(out, opened);
        if (out >= 0 && close(out) != 0)
            ok = refuse(c, system_error(shown));
        close(in);
        return ok;
    }
    return refuse(c, type_fault(st, shown));
}

bool copy_folder(Copy &c, int from, int to, const std::string &at, int depth)
{
    std::vector<std::string> names;
    if (!folder_names(from, &names))
        return refuse(c, system_error(at));
    for (const std::string &name : names) {
        if (depth == 0 && is_account_file(name))
            continue;
        if (!copy_entry(c, from, to, name, at, depth))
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

std::string install_from(int staging, const std::string &installed)
{
    Copy c;
    c.as_root = geteuid() == 0;
    struct stat staging_st;
    if (fstat(staging, &staging_st) != 0)
        return system_error(kUpgradeStagingPath);
    c.owner = staging_st.st_uid;
    // Each step below the staging folder opened without following a link.
    const int opt = openat(staging, "opt", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int tree = opt >= 0 ? openat(opt, "tavo", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat tree_st;
    if (tree < 0 || fstat(tree, &tree_st) != 0 || tree_st.st_uid != c.owner) {
        if (tree >= 0)
            close(tree);
        if (opt >= 0)
            close(opt);
        return std::string("no new program of the upgrade's own in ") + kUpgradeStagingPath;
    }

    // Beside the installed tree, so the swap is a rename on one file system.
    const std::string parent = parent_of(installed);
    std::string work = parent + "/.tavo-upgrade-XXXXXX";
    if (mkdtemp(&work[0]) == nullptr) {
        close(tree);
        close(opt);
        return system_error(parent);
    }
    const std::string work_name = work.substr(work.find_last_of('/') + 1);
    const int parent_fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int work_fd = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat work_st;
    bool ok = parent_fd >= 0 && work_fd >= 0 && fstat(work_fd, &work_st) == 0;
    if (!ok)
        refuse(c, system_error(work));
    int made = -1;
    if (ok && work_st.st_dev == tree_st.st_dev) {
        // On one file system the staged tree moves into the work folder,
        // root's and private, where the program's user can no longer
        // reach it by name; only then is it checked and taken over.
        ok = renameat(opt, "tavo", work_fd, "tavo") == 0 &&
             (made = openat(work_fd, "tavo", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0;
        struct stat moved;
        if (ok && (fstat(made, &moved) != 0 || !same_file(moved, tree_st)))
            ok = false;
        if (!ok)
            refuse(c, system_error(work));
        ok = ok && take_over(c, made, tree_st.st_mode, kStagedTreeName) && adopt_folder(c, made, kStagedTreeName, 0);
    } else if (ok) {
        if (mkdirat(work_fd, "tavo", 0700) != 0 ||
            (made = openat(work_fd, "tavo", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) < 0)
            ok = refuse(c, system_error(work));
        ok = ok && copy_folder(c, tree, made, kStagedTreeName, 0) && take_over(c, made, tree_st.st_mode, work);
    }
    ok = ok && carry_over_accounts(c, installed, made);
    close(tree);
    close(opt);
    // On the disk before it takes the installed tree's place: a power cut
    // must find one whole tree or the other.
    if (ok && syncfs(made) != 0)
        ok = refuse(c, system_error(work));
    if (made >= 0)
        close(made);
    if (ok && !swap_in(work + "/tavo", installed, work + "/previous"))
        ok = refuse(c, system_error(installed));
    if (ok)
        fsync(parent_fd);
    // The old tree (or the refused one) goes with the work folder.
    if (parent_fd >= 0 && !remove_tree_at(parent_fd, work_name.c_str()))
        fprintf(stderr, "install-upgrade: %s could not be removed\n", work.c_str());
    if (work_fd >= 0)
        close(work_fd);
    if (parent_fd >= 0)
        close(parent_fd);
    return ok ? "" : c.reason;
}

} // namespace

std::string install_staged_tree()
{
    const std::string staging_path = sys_path(kUpgradeStagingPath);
    // The program's user owns the staging folder's parent: a link put in
    // its place is not followed.
    const int staging = open(staging_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (staging < 0)
        return system_error(kUpgradeStagingPath);
    const std::string reason = install_from(staging, sys_path(kInstalledTreePath));
    close(staging);
    // What was staged is of no use any more, taken or refused.
    if (!empty_folder(staging_path))
        fprintf(stderr, "install-upgrade: %s could not be emptied\n", staging_path.c_str());
    return reason;
}

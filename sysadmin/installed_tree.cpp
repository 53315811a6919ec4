/*
 * Replaces, empties and removes whole folder trees, opens a private folder and hashes an open
 * file. Removal is a recursion between remove_at, which takes one name, and remove_entries, which
 * takes a folder's contents; both work relative to open descriptors, so a folder swapped for a
 * link midway is not followed. swap_in makes its renames through two replaceable function pointers
 * and reports which tree ended up in place. Failures come back as return values, several with
 * errno still telling the cause.
 */
#include "sysadmin/installed_tree.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <glib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A link counts as present even when its target is missing.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Deeper than this is no tree of ours, and each level holds a descriptor.
constexpr int kDeepestRemoval = 128;

bool remove_entries(int dirfd, int depth);

bool remove_at(int dirfd, const char *name, int depth)
{
    if (unlinkat(dirfd, name, 0) == 0 || errno == ENOENT)
        return true;
    // Linux answers EISDIR for a folder, POSIX names EPERM. A plain file refused with EPERM also
    // gets past here, but O_DIRECTORY then makes the open fail.
    if (errno != EISDIR && errno != EPERM)
        return false;
    if (depth >= kDeepestRemoval)
        return false;
    const int sub = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0)
        return false;
    // A folder without write or search rights (kept from the archive) is
    // emptied all the same: it goes anyway.
    fchmod(sub, 0700);
    const bool emptied = remove_entries(sub, depth + 1);
    close(sub);
    return emptied && (unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

bool remove_entries(int dirfd, int depth)
{
    // closedir closes the descriptor it was given, so the listing gets a duplicate and dirfd stays
    // open for the removals.
    const int listing = dup(dirfd);
    if (listing < 0)
        return false;
    DIR *d = fdopendir(listing);
    if (d == nullptr) {
        close(listing);
        return false;
    }
    // Names are gathered before anything is removed, as readdir may miss entries in a folder that
    // changes under it.
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    bool ok = true;
    // remove_at stands left of the && so that one failure does not stop the remaining entries from
    // being removed.
    for (const std::string &name : names)
        ok = remove_at(dirfd, name.c_str(), depth) && ok;
    return ok;
}

} // namespace

namespace {

int exchange(const char *from, const char *to) { return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE); }

} // namespace

int (*tree_exchange_for_test)(const char *, const char *) = exchange;
int (*tree_rename_for_test)(const char *, const char *) = rename;

Swap swap_in(const std::string &staged, const std::string &installed, const std::string &old_place)
{
    if (!exists(installed))
        return tree_rename_for_test(staged.c_str(), installed.c_str()) == 0 ? Swap::done : Swap::unchanged;
    // In one step where the file system can: there is never a moment
    // without an installed tree.
    if (tree_exchange_for_test(staged.c_str(), installed.c_str()) == 0)
        return Swap::done;
    if (tree_rename_for_test(installed.c_str(), old_place.c_str()) != 0)
        return Swap::unchanged;
    if (tree_rename_for_test(staged.c_str(), installed.c_str()) == 0)
        return Swap::done;
    // The caller reports errno, which must name the rename that failed, not the outcome of putting
    // the old tree back.
    const int saved = errno;
    const bool back = tree_rename_for_test(old_place.c_str(), installed.c_str()) == 0;
    errno = saved;
    return back ? Swap::unchanged : Swap::rolled_back_failed;
}

int open_private_folder(const std::string &path, uid_t owner, std::string *why)
{
    make_parent_dirs(path);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = path + ": " + strerror(errno);
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *why = path + ": " + strerror(errno);
        if (fd >= 0)
            close(fd);
        return -1;
    }
    // The mask takes in the set-id and sticky bits, so 01700 is refused as well as 0750.
    if (st.st_uid != owner || (st.st_mode & 07777) != 0700) {
        const std::string whose = owner == 0 ? std::string("root") : "user " + std::to_string(owner);
        *why = path + " is not a private folder of " + whose;
        close(fd);
        return -1;
    }
    return fd;
}

bool remove_tree_at(int dirfd, const char *name) { return remove_at(dirfd, name, 0); }

bool empty_folder(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing folder has nothing left in it and counts as success.
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = remove_entries(fd, 0);
    close(fd);
    return ok;
}

bool sha256_of_fd(int fd, std::string *digest)
{
    if (lseek(fd, 0, SEEK_SET) != 0)
        return false;
    GChecksum *sum = g_checksum_new(G_CHECKSUM_SHA256);
    std::vector<unsigned char> buf(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file; a read error leaves digest untouched.
            ok = n == 0;
            break;
        }
        g_checksum_update(sum, buf.data(), n);
    }
    if (ok)
        *digest = g_checksum_get_string(sum);
    g_checksum_free(sum);
    return ok;
}

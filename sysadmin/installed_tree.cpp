#include "sysadmin/installed_tree.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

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
    const int listing = dup(dirfd);
    if (listing < 0)
        return false;
    DIR *d = fdopendir(listing);
    if (d == nullptr) {
        close(listing);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(d);
    bool ok = true;
    for (const std::string &name : names)
        ok = remove_at(dirfd, name.c_str(), depth) && ok;
    return ok;
}

} // namespace

bool swap_in(const std::string &staged, const std::string &installed, const std::string &old_place)
{
    if (!exists(installed))
        return rename(staged.c_str(), installed.c_str()) == 0;
    // In one step where the file system can: there is never a moment
    // without an installed tree.
    if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (rename(installed.c_str(), old_place.c_str()) != 0)
        return false;
    if (rename(staged.c_str(), installed.c_str()) == 0)
        return true;
    rename(old_place.c_str(), installed.c_str());
    return false;
}

bool remove_tree_at(int dirfd, const char *name) { return remove_at(dirfd, name, 0); }

bool empty_folder(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = remove_entries(fd, 0);
    close(fd);
    return ok;
}

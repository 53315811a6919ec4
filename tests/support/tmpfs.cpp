/*
 * Tries the mount once, in the constructor, and keeps the outcome in mounted_ and why_; the
 * remount and the destructor act only when mounted_ is set.
 */
#include "tests/support/tmpfs.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

Tmpfs::Tmpfs(const std::string &dir, const char *size) : dir_(dir)
{
    mkdir(dir.c_str(), 0755);
    if (geteuid() != 0) {
        why_ = "the test runs neither as root nor in a user namespace of its own (tavo_test MOUNTS), so it cannot mount a tmpfs";
        return;
    }
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
    if (!mounted_)
        why_ = std::string("mount of a tmpfs refused: ") + strerror(errno);
}

bool Tmpfs::make_read_only()
{
    return mounted_ && mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

Tmpfs::~Tmpfs()
{
    // MNT_DETACH takes the mount off the folder at once, even while files on it are open.
    if (mounted_)
        umount2(dir_.c_str(), MNT_DETACH);
}

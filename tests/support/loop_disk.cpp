/*
 * Makes an ext2 image with mke2fs and loop-mounts it, leaving in why_ the step that stopped it.
 */
#include "tests/support/loop_disk.h"

#include "platform/system_commands.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

LoopDisk::LoopDisk(const std::string &dir, const std::string &image, int size_kib) : dir_(dir), image_(image)
{
    mkdir(dir.c_str(), 0755);
    if (geteuid() != 0) {
        why_ = "the test does not run as root, so it cannot mount a disk image";
        return;
    }
    // No blocks kept back for root: every free block counts as free.
    if (run_program({"mke2fs", "-q", "-F", "-t", "ext2", "-b", "1024", "-m", "0", image, std::to_string(size_kib) + "k"}) != 0) {
        why_ = "mke2fs could not make the disk image";
        return;
    }
    mounted_ = run_program({"mount", "-o", "loop", image, dir}) == 0;
    if (!mounted_)
        why_ = "the loop mount of the disk image was refused";
}

LoopDisk::~LoopDisk()
{
    // The lazy detach goes through even while a file below dir_ is still open; a mount that never
    // happened is not undone, but the image file is removed either way.
    if (mounted_)
        umount2(dir_.c_str(), MNT_DETACH);
    unlink(image_.c_str());
}

/*
 * Routes the system calls made on a video device through a replaceable table. Each wrapper uses
 * the table's entry when there is one and otherwise the system call with the same arguments, so a
 * table may fill in just some entries. Results are handed back unchanged.
 */
#include "platform/video_device.h"

#include <atomic>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Swapped by tests and at start while the camera worker may already be
// calling in, so every call reads the table once, whole.
std::atomic<const VideoDeviceOps *> g_ops{nullptr};

// Pairs with the release store in video_device_set_ops: a thread that sees the new pointer also
// sees the table contents written before it was installed.
const VideoDeviceOps *ops()
{
    return g_ops.load(std::memory_order_acquire);
}

} // namespace

void video_device_set_ops(const VideoDeviceOps *table)
{
    // The table is not copied, and a call under way may still hold the old pointer, so a table
    // must outlive its replacement. Null brings back the system calls.
    g_ops.store(table, std::memory_order_release);
}

int video_stat(const char *path, struct stat *st)
{
    const VideoDeviceOps *o = ops();
    return (o != nullptr && o->stat != nullptr) ? o->stat(path, st) : ::stat(path, st);
}

int video_access(const char *path, int mode)
{
    const VideoDeviceOps *o = ops();
    return (o != nullptr && o->access != nullptr) ? o->access(path, mode) : ::access(path, mode);
}

int video_open(const char *path, int flags)
{
    const VideoDeviceOps *o = ops();
    // The descriptor later goes to whichever ioctl, mmap and close are then in force, so a table
    // that makes up descriptors needs matching entries for those.
    return (o != nullptr && o->open != nullptr) ? o->open(path, flags) : ::open(path, flags);
}

int video_close(int fd)
{
    const VideoDeviceOps *o = ops();
    return (o != nullptr && o->close != nullptr) ? o->close(fd) : ::close(fd);
}

int video_ioctl(int fd, unsigned long request, void *arg)
{
    const VideoDeviceOps *o = ops();
    return (o != nullptr && o->ioctl != nullptr) ? o->ioctl(fd, request, arg) : ::ioctl(fd, request, arg);
}

void *video_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    const VideoDeviceOps *o = ops();
    // Failure is MAP_FAILED, not null, from the system call.
    return (o != nullptr && o->mmap != nullptr) ? o->mmap(addr, length, prot, flags, fd, offset)
                                                : ::mmap(addr, length, prot, flags, fd, offset);
}

int video_munmap(void *addr, size_t length)
{
    const VideoDeviceOps *o = ops();
    return (o != nullptr && o->munmap != nullptr) ? o->munmap(addr, length) : ::munmap(addr, length);
}

int video_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms)
{
    const VideoDeviceOps *o = ops();
    return (o != nullptr && o->poll != nullptr) ? o->poll(fds, nfds, timeout_ms) : ::poll(fds, nfds, timeout_ms);
}

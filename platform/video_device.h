// The video device seam: the few system calls the camera engine makes on
// the capture device. They go to the real kernel calls, or to a simulated
// device when one is installed (TAVO_CAMERA=sim, the tests).
//
// Every call has the system call's contract: -1 (or MAP_FAILED) with errno
// set on failure.
#pragma once

#include <cstddef>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

struct VideoDeviceOps {
    int (*stat)(const char *path, struct stat *st);
    int (*access)(const char *path, int mode);
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void *arg);
    void *(*mmap)(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
    int (*munmap)(void *addr, size_t length);
    int (*poll)(struct pollfd *fds, nfds_t nfds, int timeout_ms);
};

// nullptr restores the real system calls.
void video_device_set_ops(const VideoDeviceOps *ops);

int video_stat(const char *path, struct stat *st);
int video_access(const char *path, int mode);
int video_open(const char *path, int flags);
int video_close(int fd);
int video_ioctl(int fd, unsigned long request, void *arg);
void *video_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset);
int video_munmap(void *addr, size_t length);
int video_poll(struct pollfd *fds, nfds_t nfds, int timeout_ms);

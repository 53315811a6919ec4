#include "files/disk_usage.h"

#include "platform/paths.h"
#include "platform/system_commands.h"
#include "shell/usb_utils.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <glib.h>
#include <string>
#include <sys/statvfs.h>

int usb_size = 0;
int usb_du = 0;

namespace {

constexpr int kImageStoreCapacityKiB = 14680064; // 14336 MiB

// df's figures are whole KiB, rounded up.
long long kib_ceil(unsigned long long blocks, unsigned long long block_size)
{
    return (long long)((blocks * block_size + 1023) / 1024);
}

int clamp_int(long long v)
{
    return v > INT_MAX ? INT_MAX : (v < 0 ? 0 : int(v));
}

} // namespace

int get_du(const char *path)
{
    // -k: KiB whatever BLOCK_SIZE or POSIXLY_CORRECT say. The folder is
    // handed to du as an argument rather than changed into, so a missing
    // folder reads 0 instead of measuring wherever the program happens to
    // run. -H: a store that is a link to another disk is measured there (du
    // would count the link itself); links inside it are still not followed.
    // Its status is not looked at: du still prints its total when it could
    // not read some folder.
    std::string out;
    run_program_output({"du", "-s", "-k", "-H", "--", path}, &out);
    char *end = nullptr;
    errno = 0;
    const long long kib = strtoll(out.c_str(), &end, 10);
    if (end == out.c_str() || errno != 0)
        return 0;
    return clamp_int(kib);
}

int get_du_internal()
{
    return get_du(sys_path(kImageStorePath).c_str());
}

int get_size_internal()
{
    return kImageStoreCapacityKiB;
}

void stat_usb()
{
    if (!hasUSBdisk()) {
        usb_size = 0;
        usb_du = 0;
        return;
    }
    // The figures df prints for the disk: its 1K-blocks and Used columns,
    // taken from the same file system call df makes, on the mount point
    // itself rather than on whichever df line happens to contain "usbdisk".
    struct statvfs st;
    if (statvfs(sys_path(kUsbDiskRoot).c_str(), &st) != 0)
        return;
    const unsigned long long unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    usb_size = clamp_int(kib_ceil(st.f_blocks, unit));
    usb_du = st.f_bfree < st.f_blocks ? clamp_int(kib_ceil(st.f_blocks - st.f_bfree, unit)) : 0;
}

int get_du_usb()
{
    stat_usb();
    return usb_du;
}

int get_size_usb()
{
    stat_usb();
    return usb_size;
}

// hasUSBdisk against mount tables written under a test root.
#include "shell/usb_utils.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kRootLine = "/dev/root / ext4 rw,relatime 0 0\n";
const std::string kProcLine = "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n";
const std::string kUsbLine = "/dev/sda1 /usbdisk vfat rw,relatime,fmask=0022,dmask=0022 0 0\n";

struct MountCase {
    const char *name;
    std::string table;
    bool present;
};

// A device line whose options run to `length` characters before the newline.
std::string long_line(const std::string &head, size_t length)
{
    std::string line = head + " rw,";
    while (line.size() < length - 4)
        line += 'o';
    return line + " 0 0\n";
}

} // namespace

TEST(HasUsbDisk, MountTableCases)
{
    // Past the 511 characters that are looked at, a line's tail must not be
    // read as a line of its own.
    std::string tail_like_a_line = "/dev/sdb1 /mnt ext4 rw,";
    tail_like_a_line.append(511 - tail_like_a_line.size(), 'o');
    tail_like_a_line += "/dev/sdc1 /usbdisk vfat rw 0 0\n";

    const MountCase cases[] = {
        {"usb disk among others", kRootLine + kProcLine + kUsbLine, true},
        {"usb disk on the first line", kUsbLine + kRootLine, true},
        {"no usb disk", kRootLine + kProcLine, false},
        {"empty table", "", false},
        {"mount point that begins with /usbdisk", kRootLine + "/dev/sda1 /usbdisk2 vfat rw 0 0\n", false},
        {"folder inside /usbdisk", "/dev/sda1 /usbdisk/part vfat rw 0 0\n", false},
        {"/usbdisk as the third field", "usbdisk /mnt /usbdisk rw 0 0\n", false},
        {"/usbdisk as the first field", "/usbdisk /mnt vfat rw 0 0\n", false},
        {"last line without a newline", kRootLine + "/dev/sda1 /usbdisk vfat rw 0 0", true},
        {"table of one field", "/usbdisk\n", false},
        {"line over 511 characters, disk on it", long_line("/dev/sda1 /usbdisk vfat", 700), true},
        {"line over 511 characters, disk on the next", long_line("/dev/sdb1 /mnt ext4", 700) + kUsbLine, true},
        {"line of exactly 511 characters, disk on the next", long_line("/dev/sdb1 /mnt ext4", 511) + kUsbLine, true},
        {"tail of a long line looks like a mount line", tail_like_a_line, false},
    };
    for (const MountCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        root.write("/proc/mounts", c.table);
        EXPECT_EQ(hasUSBdisk(), c.present ? TRUE : FALSE);
    }
}

TEST(HasUsbDisk, MissingMountTableCountsAsAbsent)
{
    TempRoot root;
    ASSERT_FALSE(root.exists("/proc/mounts"));
    EXPECT_EQ(hasUSBdisk(), FALSE);
}

TEST(HasUsbDisk, UnreadableMountTableCountsAsAbsent)
{
    TempRoot root;
    // A folder where the table should be: it opens, but every read fails.
    root.write("/proc/mounts/x", "");
    EXPECT_EQ(hasUSBdisk(), FALSE);
}

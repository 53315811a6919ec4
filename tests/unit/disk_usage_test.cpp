// The disk usage probes on a fake image store and USB disk under a test root.
#include <gtest/gtest.h>

#include "files/disk_usage.h"

#include "platform/paths.h"
#include "platform/system_commands.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ftw.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kUsbMounted = "/dev/root / ext4 rw 0 0\n/dev/sda1 /usbdisk vfat rw,relatime 0 0\n";
const std::string kUsbAbsent = "/dev/root / ext4 rw 0 0\n";

void write_file(const std::string &path, size_t bytes)
{
    make_parent_dirs(path);
    std::ofstream out(path, std::ios::binary);
    // Not zeros: nothing may store the file sparse.
    std::string chunk(4096, 'g');
    for (size_t left = bytes; left > 0;) {
        const size_t n = std::min(left, chunk.size());
        out.write(chunk.data(), std::streamsize(n));
        left -= n;
    }
}

// du's own sum, counted here from the blocks the file system reports for
// every entry, the folder itself included, rounded up to whole KiB.
long long g_blocks = 0;
int add_blocks(const char *, const struct stat *st, int, FTW *)
{
    g_blocks += st->st_blocks;
    return 0;
}
int expected_du(const std::string &dir)
{
    g_blocks = 0;
    nftw(dir.c_str(), add_blocks, 16, FTW_PHYS);
    return int((g_blocks * 512 + 1023) / 1024);
}

// df's 1K-blocks and Used columns for a folder.
bool df_figures(const std::string &dir, long long *size, long long *used)
{
    std::string out;
    if (run_program_output({"df", "-k", "-P", dir}, &out, ProgramErrors::shown) < 0)
        return false;
    std::istringstream in(out);
    std::string header, device;
    std::getline(in, header);
    return static_cast<bool>(in >> device >> *size >> *used);
}

TEST(DiskUsage, StoreCapacityIsFixed)
{
    EXPECT_EQ(get_size_internal(), 14680064);
}

TEST(DiskUsage, StoreUsageIsDuOfTheStore)
{
    TempRoot root;
    write_file(root.path("/var/tavo_images/a.tiff"), 300 * 1024);
    write_file(root.path("/var/tavo_images/GEL/b.png"), 1024 * 1024 + 10);
    write_file(root.path("/var/tavo_images/GEL/2024/c.jpeg"), 10);
    // Outside the store: must not count.
    write_file(root.path("/usbdisk/elsewhere.bmp"), 2 * 1024 * 1024);
    const int expected = expected_du(root.path("/var/tavo_images"));
    EXPECT_GE(expected, 300 + 1025);
    EXPECT_EQ(get_du_internal(), expected);
    EXPECT_EQ(get_du(root.path("/var/tavo_images").c_str()), expected);

    // Settings of the environment that change du's unit do not change ours.
    const char *const unit_settings[][2] = {{"POSIXLY_CORRECT", "1"}, {"BLOCK_SIZE", "1M"}, {"DU_BLOCK_SIZE", "512"}};
    for (const auto &e : unit_settings) {
        SCOPED_TRACE(e[0]);
        setenv(e[0], e[1], 1);
        EXPECT_EQ(get_du_internal(), expected);
        unsetenv(e[0]);
    }
}

TEST(DiskUsage, StoreUsageOnAFileSystemOfKnownBlocks)
{
    TempRoot root;
    Tmpfs store(root.path("/var/tavo_images"), "8m");
    if (!store.mounted())
        GTEST_SKIP() << store.why();
    // tmpfs keeps whole 4 KiB pages and counts nothing for its folders.
    const struct {
        const char *name;
        size_t bytes;
        int total_after; // KiB
    } files[] = {
        {"/var/tavo_images/one.tiff", 10, 4},
        {"/var/tavo_images/A/two.png", 100 * 1024, 104},
        {"/var/tavo_images/A/B/three.bmp", 5760054, 104 + 5628},
    };
    EXPECT_EQ(get_du_internal(), 0);
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        write_file(root.path(f.name), f.bytes);
        EXPECT_EQ(get_du_internal(), f.total_after);
    }
}

TEST(DiskUsage, StoreThatIsALinkIsMeasuredWhereItLeads)
{
    // The store moved to a larger disk, a link left in its place.
    TempRoot root;
    ASSERT_EQ(rmdir(root.path("/var/tavo_images").c_str()), 0);
    write_file(root.path("/data/images/a.tiff"), 300 * 1024);
    write_file(root.path("/data/images/GEL/b.png"), 64 * 1024);
    ASSERT_EQ(symlink(root.path("/data/images").c_str(), root.path("/var/tavo_images").c_str()), 0);
    const int expected = expected_du(root.path("/data/images"));
    ASSERT_GE(expected, 364);
    EXPECT_EQ(get_du_internal(), expected);
}

TEST(DiskUsage, MissingStoreReadsZero)
{
    TempRoot root;
    rmdir(root.path("/var/tavo_images").c_str());
    // The program's working folder has content of its own; it must not be
    // what gets measured when the store is missing.
    ASSERT_GT(expected_du("."), 0);
    EXPECT_EQ(get_du_internal(), 0);
}

TEST(DiskUsage, PathsReachDuAsArgumentsAndNoFixedTemporaryFiles)
{
    TempRoot root;
    // A root whose name a shell would act on.
    const std::string odd = root.dir() + "/it's a $(touch PWNED); `touch PWNED2` root";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    setenv("TAVO_ROOT", odd.c_str(), 1);
    platform_init();
    write_file(sys_path("/var/tavo_images/x.tiff"), 64 * 1024);
    // Files planted where fixed temporary names would be read from.
    write_file(sys_path("/tmp/__du__"), 0);
    std::ofstream(sys_path("/tmp/__du__")) << "999999\t.\n";
    std::ofstream(sys_path("/tmp/__df__")) << "/dev/evil 888888 777777 1 1% /usbdisk\n";

    EXPECT_EQ(get_du_internal(), expected_du(sys_path("/var/tavo_images")));
    EXPECT_GE(get_du_internal(), 64);
    EXPECT_LT(get_du_internal(), 999999);
    for (const char *name : {"PWNED", "PWNED2"}) {
        EXPECT_NE(access((root.dir() + "/" + name).c_str(), F_OK), 0) << name;
        EXPECT_NE(access((odd + "/" + name).c_str(), F_OK), 0) << name;
    }
    std::ifstream planted(sys_path("/tmp/__du__"));
    std::string text((std::istreambuf_iterator<char>(planted)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "999999\t.\n") << "the probe touched a fixed temporary name";
}

TEST(DiskUsage, NoUsbDiskGivesZeros)
{
    TempRoot root;
    const struct {
        const char *name;
        bool write_table;
        std::string table;
    } cases[] = {
        {"not in the mount table", true, kUsbAbsent},
        {"empty mount table", true, ""},
        {"no mount table", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(root.path("/proc/mounts").c_str());
        if (c.write_table)
            root.write("/proc/mounts", c.table);
        usb_size = 1234;
        usb_du = 567;
        stat_usb();
        EXPECT_EQ(usb_size, 0);
        EXPECT_EQ(usb_du, 0);
        usb_size = 1234;
        usb_du = 567;
        EXPECT_EQ(get_size_usb(), 0);
        usb_size = 1234;
        usb_du = 567;
        EXPECT_EQ(get_du_usb(), 0);
    }
}

TEST(DiskUsage, MountedUsbDiskGivesDfFigures)
{
    TempRoot root;
    Tmpfs usb(root.path("/usbdisk"), "4m");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root.write("/proc/mounts", kUsbMounted);
    write_file(root.path("/usbdisk/GEL1.tiff"), 1024 * 1024);

    stat_usb();
    EXPECT_EQ(usb_size, 4096);
    EXPECT_EQ(usb_du, 1024);
    long long df_size = -1, df_used = -1;
    ASSERT_TRUE(df_figures(root.path("/usbdisk"), &df_size, &df_used));
    EXPECT_EQ(usb_size, df_size);
    EXPECT_EQ(usb_du, df_used);

    // Each getter measures again.
    write_file(root.path("/usbdisk/GEL2.tiff"), 512 * 1024);
    EXPECT_EQ(get_du_usb(), 1536);
    EXPECT_EQ(get_size_usb(), 4096);

    // Pulled out: the table no longer lists it, and the figures drop to 0.
    root.write("/proc/mounts", kUsbAbsent);
    EXPECT_EQ(get_size_usb(), 0);
    EXPECT_EQ(get_du_usb(), 0);
}

TEST(DiskUsage, UsbTotalMatchesDfOnAnyFileSystem)
{
    // Without a mount of our own the folder lies on whatever holds the test
    // root; its total is stable even while others write to it.
    TempRoot root;
    root.write("/proc/mounts", kUsbMounted);
    stat_usb();
    long long df_size = -1, df_used = -1;
    ASSERT_TRUE(df_figures(root.path("/usbdisk"), &df_size, &df_used));
    EXPECT_GT(usb_size, 0);
    EXPECT_EQ(usb_size, df_size);
    EXPECT_LE(usb_du, usb_size);
}

TEST(DiskUsage, UnreadableUsbDiskKeepsTheLastFigures)
{
    // Listed as mounted, but nothing can be asked of it (the mount point is
    // gone): the last figures stand, as when df gives nothing.
    TempRoot root;
    root.write("/proc/mounts", kUsbMounted);
    rmdir(root.path("/usbdisk").c_str());
    usb_size = 4096;
    usb_du = 1024;
    stat_usb();
    EXPECT_EQ(usb_size, 4096);
    EXPECT_EQ(usb_du, 1024);
}

} // namespace

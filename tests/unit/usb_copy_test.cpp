// Copying to the USB disk: a small tmpfs mounted at the root's /usbdisk with
// its line in the root's /proc/mounts, so the space check sees its real size
// and a copy can really run out of room.
#include <gtest/gtest.h>

#include "files/usb_copy.h"

#include "files/disk_usage.h"
#include "platform/paths.h"
#include "tests/support/loop_disk.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Files of the image store go through copy_files_to_usb on a temporary root, and the tests check
// the report's counts, what the hooks were told and what lies on the disk afterwards. A test
// writes the root's mount table and the store's files before it copies, and names the sources by
// the full paths that store() builds. Seen records the hook calls, so a test can also show that no
// question was asked. The tests that depend on the disk's real size mount a tmpfs and are skipped
// where mounting fails; the others use a plain folder.
const std::string kUsbMounted = "/dev/root / ext4 rw 0 0\n/dev/sda1 /usbdisk vfat rw,relatime 0 0\n";

// Not zeros: nothing may store it sparse.
std::string content(size_t bytes, char fill)
{
    // Every 97th byte is overwritten with a letter that depends on its position: index 0 gets 'a',
    // 97 gets 't' (97 % 26 is 19), 194 gets 'm'. A block that is lost or moved therefore tends to
    // show in a comparison, which a single fill letter would hide.
    std::string s(bytes, fill);
    for (size_t i = 0; i < bytes; i += 97)
        s[i] = char('a' + i % 26);
    return s;
}

std::string store(const std::string &relative)
{
    // The result points into the test's root and is used with lstat and open as it is, so the
    // TempRoot has to exist before this is called.
    return sys_path(std::string(kImageStorePath) + "/" + relative);
}

std::vector<std::string> usb_entries(const TempRoot &root)
{
    // A folder that cannot be opened gives the same empty list as an empty disk.
    std::vector<std::string> names;
    DIR *dir = opendir(root.path("/usbdisk").c_str());
    if (dir == nullptr)
        return names;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "lost+found")
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order, and the callers compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

// What the hooks saw: the names asked about, the busy calls in order.
struct Seen {
    std::vector<std::string> asked;
    std::vector<bool> busy;
};

// Gives the same answer to every question. The hooks keep a reference to seen, which must outlive
// them; the answer is copied.
UsbCopyHooks answering(Seen &seen, bool replace)
{
    UsbCopyHooks hooks;
    hooks.replace = [&seen, replace](const std::string &name) {
        seen.asked.push_back(name);
        return replace;
    };
    hooks.busy = [&seen](bool copying) { seen.busy.push_back(copying); };
    return hooks;
}

TEST(UsbCopy, SpaceCheckCoversTheWholeSetToTheKiB)
{
    TempRoot root;
    // A store of 1 KiB blocks, so a set can need one KiB more than the
    // USB disk (4 KiB pages) has free.
    LoopDisk disk(root.path("/var/tavo_images"), root.dir() + "/store.img", 1024);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    Tmpfs usb(root.path("/usbdisk"), "64k");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root.write("/proc/mounts", kUsbMounted);
    root.write("/var/tavo_images/a.tiff", content(4000, 'a')); // 4 KiB
    root.write("/var/tavo_images/F/b.tiff", content(4096, 'b')); // 4 KiB
    root.write("/var/tavo_images/c.tiff", content(1000, 'c')); // 1 KiB
    // Leaves 64 - 56 = 8 KiB free, exactly what the first two files need.
    root.write("/usbdisk/filler.bin", content(56 * 1024, 'f'));
    // Brings usb_size and usb_du up to date, so it has to run after the filler is written.
    stat_usb();
    ASSERT_EQ(usb_size - usb_du, 8);

    const std::vector<std::string> exact = {store("a.tiff"), store("F/b.tiff")};
    const std::vector<std::string> one_short = {store("a.tiff"), store("F/b.tiff"), store("c.tiff")};
    // Whole blocks count, not bytes: 4000 bytes take four blocks of 1 KiB and 4096 take four, 8 in
    // all. The 1000 bytes of c.tiff take one more, and 9 no longer fit in 8.
    EXPECT_EQ(required_kib(exact), 8);
    EXPECT_EQ(required_kib(one_short), 9);
    EXPECT_FALSE(usb_has_room_for(required_kib(one_short)));
    ASSERT_TRUE(usb_has_room_for(required_kib(exact)));

    // Exactly enough is really enough.
    Seen seen;
    const UsbCopyReport report = copy_files_to_usb(exact, answering(seen, true));
    EXPECT_EQ(report.copied, 2);
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(root.read("/usbdisk/a.tiff"), content(4000, 'a'));
    // The copy lands under its bare name; the folder F is not made on the disk.
    EXPECT_EQ(root.read("/usbdisk/b.tiff"), content(4096, 'b'));
    EXPECT_TRUE(seen.asked.empty());
    // The busy hook is switched on and off around each file, not once around the set, so two files
    // give two pairs.
    EXPECT_EQ(seen.busy, (std::vector<bool>{true, false, true, false}));
}

TEST(UsbCopy, FolderRowsCountTheirBlocksAndCopyNothing)
{
    TempRoot root;
    Tmpfs usb(root.path("/usbdisk"), "64k");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root.write("/proc/mounts", kUsbMounted);
    root.write("/var/tavo_images/F/x.tiff", content(100, 'x'));
    struct stat folder, file;
    ASSERT_EQ(lstat(store("F").c_str(), &folder), 0);
    ASSERT_EQ(lstat(store("F/x.tiff").c_str(), &file), 0);
    const std::vector<std::string> all = {store("F"), store("F/x.tiff"), store("missing.tiff")};
    // st_blocks counts units of 512 bytes, so half of it is KiB. The folder's own blocks differ
    // between file systems and are therefore measured, and the missing file adds nothing.
    EXPECT_EQ(required_kib(all), (folder.st_blocks + file.st_blocks) / 2);

    Seen seen;
    const UsbCopyReport report = copy_files_to_usb(all, answering(seen, true));
    EXPECT_EQ(report.copied, 1);
    // The folder is no failure; a file gone since the list was drawn is.
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.first_failed, store("missing.tiff"));
    EXPECT_EQ(usb_entries(root), (std::vector<std::string>{"x.tiff"}));
}

TEST(UsbCopy, DiskFillingPartWayLeavesNoPartialFileAndKeepsTheOldOne)
{
    TempRoot root;
    Tmpfs usb(root.path("/usbdisk"), "64k");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root.write("/proc/mounts", kUsbMounted);
    root.write("/var/tavo_images/a.tiff", content(8192, 'a'));
    root.write("/var/tavo_images/c.tiff", content(8192, 'c'));
    // A sparse file takes 4 KiB in the store but a whole MiB once copied:
    // the check lets it through and the disk fills while it is written.
    {
        // Only the first 4096 bytes are written; ftruncate then stretches the file to 1 MiB with a
        // hole that takes no blocks.
        const int fd = open(store("b.tiff").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string head = content(4096, 'b');
        ASSERT_EQ(write(fd, head.data(), head.size()), ssize_t(head.size()));
        ASSERT_EQ(ftruncate(fd, 1024 * 1024), 0);
        close(fd);
    }
    root.write("/usbdisk/b.tiff", "the older copy");

    const std::vector<std::string> set = {store("a.tiff"), store("b.tiff"), store("c.tiff")};
    // The check sees 8 + 4 + 8 = 20 KiB, well within the 64 KiB disk even with the older copy on
    // it.
    ASSERT_TRUE(usb_has_room_for(required_kib(set)));
    Seen seen;
    // Has to stand before the copy, whose failure message it collects.
    StdoutCapture out;
    const UsbCopyReport report = copy_files_to_usb(set, answering(seen, true));
    EXPECT_EQ(seen.asked, (std::vector<std::string>{"b.tiff"}));
    // One failure does not end the run: c.tiff comes after b.tiff and is still copied. It can fit
    // only because the room taken by the unfinished b.tiff has been given back.
    EXPECT_EQ(report.copied, 2);
    EXPECT_EQ(report.failed, 1);
    EXPECT_EQ(report.first_failed, store("b.tiff"));
    // No temporary left behind, the older b as it was, the rest copied.
    EXPECT_EQ(usb_entries(root), (std::vector<std::string>{"a.tiff", "b.tiff", "c.tiff"}));
    EXPECT_EQ(root.read("/usbdisk/b.tiff"), "the older copy");
    EXPECT_EQ(root.read("/usbdisk/a.tiff"), content(8192, 'a'));
    EXPECT_EQ(root.read("/usbdisk/c.tiff"), content(8192, 'c'));
    EXPECT_NE(out.text().find("Copy to USB failed"), std::string::npos);

    // The message uses the singular for one file and shows the path as seen inside the root,
    // without the temporary folder in front.
    EXPECT_EQ(copy_failures_markup(report),
              "<span font_desc=\"Sans 12\" foreground=\"white\">1 file could not be copied to USB disk !\n"
              "The first: /var/tavo_images/b.tiff</span>");
    // The text depends on the number of failures and the first name, so a report filled by hand is
    // enough to test the plural.
    UsbCopyReport several;
    several.failed = 3;
    several.first_failed = store("G/<x&y>.tiff");
    // The angle brackets and the ampersand of a file name must be escaped, or Pango would read
    // them as markup and reject the text.
    EXPECT_EQ(copy_failures_markup(several),
              "<span font_desc=\"Sans 12\" foreground=\"white\">3 files could not be copied to USB disk !\n"
              "The first: /var/tavo_images/G/&lt;x&amp;y&gt;.tiff</span>");
}

TEST(UsbCopy, ReplaceAnsweredNoKeepsTheOldFile)
{
    TempRoot root;
    root.write("/proc/mounts", kUsbMounted);
    root.write("/var/tavo_images/A/same.tiff", "first");
    root.write("/var/tavo_images/B/same.tiff", "second");
    root.write("/var/tavo_images/old.tiff", "new");
    root.write("/usbdisk/old.tiff", "old");

    const struct {
        bool replace;
        std::vector<std::string> asked;
        const char *old_after, *same_after;
        // With "no" both old.tiff and the second same.tiff are skipped, which makes 2; the first
        // same.tiff meets no file and is copied without a question.
        int skipped;
    } cases[] = {
        // Two files of one name: the second meets the question.
        {false, {"old.tiff", "same.tiff"}, "old", "first", 2},
        {true, {"old.tiff", "same.tiff"}, "new", "second", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.replace);
        // Puts the disk back to one old file, since the case before has changed it. A same.tiff
        // left over would bring a third question.
        root.write("/usbdisk/old.tiff", "old");
        unlink(root.path("/usbdisk/same.tiff").c_str());
        Seen seen;
        StdoutCapture out;
        // The order of the list decides the outcome: A/same.tiff lands first, so the question is
        // about B/same.tiff, and a "yes" leaves "second" on the disk.
        const UsbCopyReport report =
            copy_files_to_usb({store("old.tiff"), store("A/same.tiff"), store("B/same.tiff")}, answering(seen, c.replace));
        EXPECT_EQ(seen.asked, c.asked);
        EXPECT_EQ(report.skipped, c.skipped);
        EXPECT_EQ(report.failed, 0);
        EXPECT_EQ(root.read("/usbdisk/old.tiff"), c.old_after);
        EXPECT_EQ(root.read("/usbdisk/same.tiff"), c.same_after);
        if (!c.replace) {
            // The skip line names the source by its full path, while the question gave only the
            // bare name.
            EXPECT_NE(out.text().find("Skip [" + store("old.tiff") + "]\n"), std::string::npos) << out.text();
        }
        EXPECT_EQ(usb_entries(root), (std::vector<std::string>{"old.tiff", "same.tiff"}));
    }
}

TEST(UsbCopy, NamesAShellWouldActOnAreCopiedAsTheyAre)
{
    TempRoot root;
    root.write("/proc/mounts", kUsbMounted);
    // Quotes, a semicolon and command substitutions would be acted on by a shell, and the last two
    // names could be taken for options or standard input by a program.
    const std::vector<std::string> names = {"with space.tiff", "quo'te\"d.tiff", "semi;colon.tiff",
                                            "$(touch PWNED).tiff", "`touch PWNED2`.tiff", "-rf.tiff", "-"};
    std::vector<std::string> set;
    for (const std::string &name : names) {
        // The data repeats the name, so a file copied under another's name would show.
        root.write("/var/tavo_images/" + name, "data of " + name);
        set.push_back(store(name));
    }
    Seen seen;
    const UsbCopyReport report = copy_files_to_usb(set, answering(seen, true));
    EXPECT_EQ(report.copied, int(names.size()));
    for (const std::string &name : names)
        EXPECT_EQ(root.read("/usbdisk/" + name), "data of " + name) << name;
    // Places where a touch run from one of the names could have left its file; the check after the
    // loop covers the test's own working directory.
    for (const char *planted : {"/PWNED", "/PWNED2", "/usbdisk/PWNED", "/var/tavo_images/PWNED"})
        EXPECT_FALSE(root.exists(planted)) << planted;
    EXPECT_NE(access("PWNED", F_OK), 0);
}

TEST(UsbCopy, NoDiskOrANameOutsideTheDisksCopiesNothing)
{
    TempRoot root;
    root.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n");
    root.write("/var/tavo_images/a.tiff", "a");
    root.write("/etc/secret", "s");
    Seen seen;
    // One proper source, one path outside the store, and one that starts in the store but climbs
    // out: two steps up from /var/tavo_images lead to /etc/secret. All three count as failed, and
    // the first in the list is the one reported.
    const UsbCopyReport report =
        copy_files_to_usb({store("a.tiff"), root.path("/etc/secret"), store("../../etc/secret")}, answering(seen, true));
    // A pulled disk leaves its mount point behind on the internal disk:
    // nothing may land there.
    EXPECT_EQ(report.copied, 0);
    EXPECT_EQ(report.failed, 3);
    EXPECT_EQ(report.first_failed, store("a.tiff"));
    EXPECT_TRUE(usb_entries(root).empty());
}

} // namespace

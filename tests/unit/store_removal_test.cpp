// The removals of the system window on a store under a test root: ticked
// files, ticked folders, the whole store, and the check of listed names.
#include <gtest/gtest.h>

#include "files/listed_names.h"
#include "files/store_removal.h"

#include "platform/paths.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Uses lstat, so a symbolic link counts as existing even when its target is gone. The tests rely
// on this to tell a link that was removed from one that merely dangles.
bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Builds the fixed store path first and lets sys_path map it under the test root, so each test
// creates its TempRoot before calling this.
std::string store(const std::string &relative)
{
    return sys_path(std::string(kImageStorePath) + "/" + relative);
}

// Names a shell would act on, the way an operator might type them.
const char *const kShellNames[] = {
    "with space.tiff", "quo'te\"d.tiff", "semi;colon.tiff", "$(touch PWNED).tiff", "`touch PWNED2`.tiff", "-rf.tiff",
    "star*.tiff",      "amp&er<sand>.tiff",
};

// An empty expected string means the name is refused. Names that equal a disk's own folder,
// contain a "." or ".." step, or merely share its prefix (the store path followed by "x/a.tiff")
// all have to come back empty.
TEST(ListedNames, OnlyNamesInsideADiskAreActedOn)
{
    TempRoot root;
    const std::string s = root.path("/var/tavo_images"), u = root.path("/usbdisk");
    const struct {
        std::string name, expected;
    } cases[] = {
        {s + "/a.tiff", s + "/a.tiff"},
        {s + "/A/B/c.tiff", s + "/A/B/c.tiff"},
        {u + "/a.tiff", u + "/a.tiff"},
        // The fixed form maps into the root.
        {"/var/tavo_images/A/x.png", s + "/A/x.png"},
        {"/usbdisk/x.png", u + "/x.png"},
        // Leaving, or being, a disk.
        {s, ""},
        {s + "/", ""},
        {s + "/../x", ""},
        {s + "/A/../../x", ""},
        {s + "/./a", ""},
        {s + "x/a.tiff", ""},
        {root.path("/etc/tavo.conf"), ""},
        {"/etc/passwd", ""},
        {"a.tiff", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listed_path(c.name), c.expected);
    }
    // The reverse mapping: a path under the root is shown in its fixed form, and a name already in
    // that form passes through unchanged.
    EXPECT_EQ(shown_name(s + "/A/x.png"), "/var/tavo_images/A/x.png");
    EXPECT_EQ(shown_name("/var/tavo_images/x.png"), "/var/tavo_images/x.png");
    EXPECT_EQ(entry_name(s + "/A/x y.png"), "x y.png");
}

TEST(StoreRemoval, DeleteTickedRemovesOnlyRegularFiles)
{
    TempRoot root;
    root.write("/var/tavo_images/a.tiff", "a");
    root.write("/var/tavo_images/F/b.tiff", "b");
    root.write("/outside.tiff", "keep");
    ASSERT_EQ(symlink(root.path("/outside.tiff").c_str(), store("L.tiff").c_str()), 0);
    for (const char *name : kShellNames)
        root.write(std::string("/var/tavo_images/") + name, name);

    // Of these six entries only a.tiff and F/b.tiff are regular files inside the store. The others
    // are a folder, a link, a missing file and a file outside the disks, and none of them may add
    // to the count.
    std::vector<std::string> ticked = {store("a.tiff"), store("F"), store("L.tiff"), store("F/b.tiff"),
                                       store("gone.tiff"), root.path("/outside.tiff")};
    for (const char *name : kShellNames)
        ticked.push_back(store(name));
    // Two plain files plus the eight shell names give 10. A name that was split or expanded on the
    // way would lower the count.
    EXPECT_EQ(delete_regular_files(ticked), 2 + int(std::size(kShellNames)));

    EXPECT_FALSE(exists(store("a.tiff")));
    EXPECT_FALSE(exists(store("F/b.tiff")));
    for (const char *name : kShellNames)
        EXPECT_FALSE(exists(store(name))) << name;
    // A ticked folder and a ticked link stay; what the link names too, and
    // a name outside the disks is never touched.
    EXPECT_TRUE(exists(store("F")));
    EXPECT_TRUE(exists(store("L.tiff")));
    EXPECT_EQ(root.read("/outside.tiff"), "keep");
    for (const char *planted : {"/PWNED", "/PWNED2", "/var/tavo_images/PWNED"})
        EXPECT_FALSE(root.exists(planted)) << planted;
    // The root checks above cannot see a file planted by a relative touch, which would land in the
    // working directory of the test process.
    EXPECT_NE(access("PWNED", F_OK), 0);
}

TEST(StoreRemoval, NotEmptyMessageCutsLongNames)
{
    TempRoot root;
    const std::string head = "<span font_desc=\"Sans 12\" foreground=\"white\">";
    const std::string tail = " folder is not empty!</span>";
    const std::string base = "/var/tavo_images/"; // 17 characters
    const struct {
        // Includes the 17 characters of the base, so a case below 17 would wrap the unsigned
        // subtraction that sizes the padding.
        size_t length; // of the name the operator knows
        // The limit lies between 59 and 60: 59 characters are shown whole, while 60 become the
        // first 57 plus three dots, again 60 long.
        bool cut;
    } cases[] = {{30, false}, {59, false}, {60, true}, {69, true}, {200, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const std::string fixed = base + std::string(c.length - base.size(), 'N');
        const std::string shown = c.cut ? fixed.substr(0, 57) + "..." : fixed;
        // The name as the list holds it under the root is shown as the
        // cabinet would show it.
        EXPECT_EQ(folder_not_empty_markup(sys_path(fixed)), head + shown + tail);
        EXPECT_EQ(folder_not_empty_markup(fixed), head + shown + tail);
    }
    // A cut never splits a character, and markup in a name stays text.
    const std::string wide = base + "<&>" + std::string(36, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
    // The length counts characters, not bytes or escaped text: 17 + 3 + 36 + 5 = 61, so the name
    // is cut to 57, which keeps 56 plain characters and one two-byte letter. A cut at 57 bytes
    // would have split that letter.
    EXPECT_EQ(folder_not_empty_markup(wide), head + base + "&lt;&amp;&gt;" + std::string(36, 'x') + "\xc3\xa9..." + tail);
}

TEST(StoreRemoval, RemoveFoldersGoesOnAfterEachFailure)
{
    TempRoot root;
    const std::string long_folder = "L" + std::string(60, 'o') + "ng";
    root.write("/var/tavo_images/" + long_folder + "/inside.tiff", "x");
    ASSERT_EQ(mkdir(store("Empty").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(store("P").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(store("P/Child").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(store("$(touch PWNED) -x").c_str(), 0755), 0);
    root.write("/var/tavo_images/file.tiff", "f");

    // A ticked parent comes before its ticked empty child.
    const std::vector<std::string> ticked = {store(long_folder), store("Empty"), store("P"), store("P/Child"),
                                             store("file.tiff"), store("$(touch PWNED) -x")};
    std::vector<std::string> reported;
    // Has to exist before remove_folders runs, as the result lines are printed during that call.
    StdoutCapture out;
    const int removed = remove_folders(ticked, [&](const std::string &name) { reported.push_back(name); });
    // Empty, P/Child and the shell-like name go. P is tried while Child is still in it, so it
    // fails and is not tried again once Child has gone.
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(reported, (std::vector<std::string>{store(long_folder), store("P"), store("file.tiff")}));
    // One line per ticked name in list order, failures included, which shows that the loop carries
    // on after each -1.
    EXPECT_EQ(out.text(), "rmdir = -1\nrmdir = 0\nrmdir = -1\nrmdir = 0\nrmdir = -1\nrmdir = 0\n");
    EXPECT_TRUE(exists(store(long_folder + "/inside.tiff")));
    EXPECT_TRUE(exists(store("P")));
    EXPECT_TRUE(exists(store("file.tiff")));
    for (const char *gone : {"Empty", "P/Child", "$(touch PWNED) -x"})
        EXPECT_FALSE(exists(store(gone))) << gone;
    EXPECT_FALSE(root.exists("/PWNED"));
}

TEST(StoreRemoval, DeleteAllEmptiesTheStoreAndNeverFollowsLinks)
{
    TempRoot root;
    root.write("/var/tavo_images/HEADER.txt", "header");
    root.write("/var/tavo_images/a.tiff", "a");
    root.write("/var/tavo_images/A/B/C/D/deep.tiff", "d");
    root.write("/var/tavo_images/-rf $(touch PWNED)/x.tiff", "x");
    root.write("/elsewhere/kept.tiff", "kept");
    root.write("/kept.tiff", "kept");
    // Links inside the store that point outside it: they go, what they
    // point at stays.
    ASSERT_EQ(symlink(root.path("/elsewhere").c_str(), store("to_folder").c_str()), 0);
    ASSERT_EQ(symlink(root.path("/kept.tiff").c_str(), store("A/to_file.tiff").c_str()), 0);
    // The target does not exist, so a removal that followed links to find out what they are would
    // miss this entry.
    ASSERT_EQ(symlink("/nowhere", store("dangling").c_str()), 0);

    EXPECT_TRUE(remake_image_store());
    struct stat st;
    // lstat rather than stat, so that a link to a directory standing in for the store would fail
    // the checks below.
    ASSERT_EQ(lstat(root.path("/var/tavo_images").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(S_ISLNK(st.st_mode));
    for (const char *gone : {"HEADER.txt", "a.tiff", "A", "to_folder", "dangling", "-rf $(touch PWNED)"})
        EXPECT_FALSE(exists(store(gone))) << gone;
    EXPECT_EQ(root.read("/elsewhere/kept.tiff"), "kept");
    EXPECT_EQ(root.read("/kept.tiff"), "kept");
    EXPECT_FALSE(root.exists("/PWNED"));

    // A missing store is made again.
    ASSERT_TRUE(remove_tree(root.path("/var/tavo_images")));
    // Confirms that the store is really gone, so the next call has to create it rather than empty
    // it.
    EXPECT_FALSE(root.exists("/var/tavo_images"));
    EXPECT_TRUE(remake_image_store());
    EXPECT_TRUE(root.exists("/var/tavo_images"));
}

TEST(StoreRemoval, DeleteAllLeavesOtherFileSystemsInsideAlone)
{
    TempRoot root;
    root.write("/var/tavo_images/a.tiff", "a");
    // Mounted before theirs.tiff is written, so that the file lands on the inner file system and
    // not in the folder beneath it. Where mounting is not possible the test is skipped.
    Tmpfs other(store("Mounted"), "64k");
    if (!other.mounted())
        GTEST_SKIP() << other.why();
    root.write("/var/tavo_images/Mounted/theirs.tiff", "theirs");

    EXPECT_FALSE(remake_image_store()); // the mount point keeps the store from being empty
    // A false result does not mean that nothing was done: the store's own files are still removed.
    EXPECT_FALSE(exists(store("a.tiff")));
    EXPECT_EQ(root.read("/var/tavo_images/Mounted/theirs.tiff"), "theirs");
}

TEST(StoreRemoval, DeleteAllEmptiesAStoreThatIsAFileSystemOfItsOwn)
{
    TempRoot root;
    // Here the store folder is itself the mount point and cannot be removed while mounted, so
    // success has to come from emptying it in place. Declared after root, the mount is also
    // destroyed before it.
    Tmpfs own(root.path("/var/tavo_images"), "64k");
    if (!own.mounted())
        GTEST_SKIP() << own.why();
    root.write("/var/tavo_images/a.tiff", "a");
    root.write("/var/tavo_images/F/b.tiff", "b");
    EXPECT_TRUE(remake_image_store());
    EXPECT_FALSE(exists(store("a.tiff")));
    EXPECT_FALSE(exists(store("F")));
}

} // namespace

// The upgrade's archive work against real archives: the listing is read and
// checked, the tree unpacked into the staging folder and put in place whole
// by the root helper (the build's own, under the root), or nothing changes.
#include "shell/pending_update.h"
#include "sysadmin/upgrade.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"
#include "tests/support/upgrade_archives.h"

#include "platform/system_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The listing imitates tar's verbose output: the first letter of a line becomes the member's type,
// the quoted string its name, and the quoted string after "->" or "link to" its link target.
TEST(ArchiveListing, TarsCQuotedLinesAsMembers)
{
    std::vector<ArchiveMember> members;
    ASSERT_TRUE(parse_archive_listing(
        "drwxr-xr-x 0/0               0 2026-12-24 22:31 \"opt/tavo/\"\n"
        "lrwxrwxrwx 0/0               0 2026-12-24 22:31 \"opt/tavo/l nk\" -> \"../x\"\n"
        "-rw-r--r-- 0/0               1 2026-12-24 22:31 \"opt/tavo/q\\\"uote\\nnl\"\n"
        "hrw-r--r-- 0/0               0 2026-12-24 22:31 \"./opt/tavo/a\" link to \"opt/tavo/h\"\n",
        &members));
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].type, 'd');
    EXPECT_EQ(members[1].name, "opt/tavo/l nk");
    EXPECT_EQ(members[1].link, "../x");
    // The escapes are undone on the way in: a backslash and a quote become a plain quote, and a
    // backslash and an n become a real newline, so a newline in a name cannot pass for the end of
    // a line.
    EXPECT_EQ(members[2].name, "opt/tavo/q\"uote\nnl");
    // The leading "./" is kept: the parser hands names over as written, and member_path, tested
    // below, brings them to one form.
    EXPECT_EQ(members[3].name, "./opt/tavo/a");
    EXPECT_EQ(members[3].link, "opt/tavo/h");

    // Each of these breaks one rule: a name without quotes, a quote that is never closed, and a
    // symbolic link without a target. Only the return value is tested, so a caller should not
    // count on what the vector holds after a failure.
    for (const char *bad : {"-rw-r--r-- 0/0 1 2026-12-24 22:31 opt/tavo/unquoted\n",
                            "-rw-r--r-- 0/0 1 2026-12-24 22:31 \"opt/tavo/open\n",
                            "lrwxrwxrwx 0/0 0 2026-12-24 22:31 \"opt/tavo/l\"\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_archive_listing(bad, &members));
    }
}

TEST(ArchiveCheck, MembersThatWouldLandOutsideTheTree)
{
    // A link's target is taken from the folder the link is in. For opt/tavo/a/b, "../c" leads to
    // opt/tavo/c, inside the tree; for opt/tavo/l, "../../etc" leads to etc, outside it. A member
    // whose path runs through a link of the same archive is refused even when that link stays
    // inside.
    const struct {
        const char *name;
        std::vector<ArchiveMember> members;
        // The offending member's name exactly as the archive writes it, not the normalised one:
        // the double-slash case expects "opt//tavo/l". In the last case both members are suspect,
        // and the link, which comes first, is the one reported.
        const char *escaping; // "" when none
    } cases[] = {
        {"a plain tree", {{'d', "opt/tavo/", ""}, {'-', "opt/tavo/tavo", ""}, {'l', "opt/tavo/lib/a.so", "a.so.1"}}, ""},
        {"other members are left alone", {{'-', "etc/motd", ""}, {'-', "./opt/tavo/x", ""}}, ""},
        {"the archive's own top folder", {{'d', "./", ""}, {'-', "./opt/tavo/x", ""}}, ""},
        {"a link within the tree", {{'l', "opt/tavo/a/b", "../c"}}, ""},
        {"an absolute link into the tree", {{'l', "opt/tavo/a", "/opt/tavo/b"}}, ""},
        {"a hard link within the tree", {{'h', "opt/tavo/a", "opt/tavo/b"}}, ""},
        {"a parent step", {{'-', "opt/tavo/../../etc/evil", ""}}, "opt/tavo/../../etc/evil"},
        {"a parent step elsewhere", {{'-', "../evil", ""}}, "../evil"},
        {"an absolute name", {{'-', "/etc/evil", ""}}, "/etc/evil"},
        {"a link out of the tree", {{'l', "opt/tavo/l", "../../etc"}}, "opt/tavo/l"},
        {"a link to the tree's parent", {{'l', "opt/tavo/l", ".."}}, "opt/tavo/l"},
        {"an absolute link elsewhere", {{'l', "opt/tavo/l", "/etc"}}, "opt/tavo/l"},
        {"an absolute link with a parent step", {{'l', "opt/tavo/l", "/opt/tavo/../x"}}, "opt/tavo/l"},
        {"a member under a link of the archive",
         {{'l', "opt/tavo/l", "sub"}, {'-', "opt/tavo/l/evil", ""}},
         "opt/tavo/l/evil"},
        {"a hard link to a file outside", {{'h', "opt/tavo/h", "etc/evil"}}, "opt/tavo/h"},
        // Names as the file system takes them, not as written.
        {"a link named with a double slash",
         {{'l', "opt/tavo//l", "sub"}, {'-', "opt/tavo/l/evil", ""}},
         "opt/tavo/l/evil"},
        {"a link out, in the tree by a double slash", {{'l', "opt//tavo/l", "../../etc"}}, "opt//tavo/l"},
        {"a link out, in the tree by a dot step", {{'l', "opt/./tavo/l", "/etc"}}, "opt/./tavo/l"},
        {"a member through a link named with a dot step",
         {{'l', "./opt/tavo/./l", "/etc"}, {'-', "opt/tavo/l//x", ""}},
         "./opt/tavo/./l"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escaping_member(c.members, "opt/tavo"), c.escaping);
    }
}

// Empty steps, dot steps and a closing slash are dropped, so ".//opt/tavo" gives "opt/tavo" and
// "./" gives nothing at all. A leading slash and ".." stay, because the escape check has to see
// them; folding "opt/../x" into "x" would hide the parent step from it.
TEST(ArchiveCheck, MemberPathsAsTheFileSystemTakesThem)
{
    const struct {
        const char *name;
        const char *path;
    } cases[] = {
        {"opt/tavo/a", "opt/tavo/a"},   {"./opt/tavo/a", "opt/tavo/a"}, {"opt/tavo//a", "opt/tavo/a"},
        {"opt/./tavo/a/", "opt/tavo/a"}, {".//opt/tavo", "opt/tavo"},   {"./", ""},
        {".", ""},                       {"/etc/x", "/etc/x"},           {"//etc//x", "/etc/x"},
        {"opt/../x", "opt/../x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(member_path(c.name), c.path);
    }
}

// Each test gets a new fixture object and with it a root of its own, holding an old installed
// tree, the test keys and an empty USB folder. A test puts an archive in place, runs
// install_upgrade_archive and then calls expect_clean when the tree was meant to change, or
// expect_unchanged when it was not.
class UpgradeArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.write("/opt/tavo/tavo", "old program");
        root_.write("/opt/tavo/pict/keyboard/up/k.png", "old picture");
        // No archive made here has this file, so its absence afterwards shows that the tree was
        // replaced and not merely written over.
        root_.write("/opt/tavo/only-old", "gone after the upgrade");
        chmod(root_.path("/opt/tavo/tavo").c_str(), 0755);
        // Taken once the old tree is complete. A test that adds to the installed tree later cannot
        // use expect_unchanged, which compares with this snapshot.
        old_ = tree_snapshot(installed());
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with keys
        // or folders half prepared.
        ASSERT_TRUE(install_test_keyring(root_.dir()));
        ASSERT_EQ(run_program({"mkdir", "-p", root_.path("/usbdisk")}), 0);
    }

    std::string installed() const { return root_.path("/opt/tavo"); }
    // The technician's archive on the USB disk, where the root helper takes it.
    std::string usb() const { return root_.path(kUpgradeArchivePath); }
    // Gives the full path for programs and system calls, and creates nothing. root_.write takes
    // the path as seen from the root instead, so scratch("stage") and "/tmp/stage" in a write are
    // the same folder.
    std::string scratch(const char *name) const { return root_.path("/tmp/") + name; }

    // Nothing left of the archive in the staging folder, nothing beside the
    // installed tree.
    void expect_clean() const
    {
        EXPECT_EQ(root_.entries("/var/lib/tavo/upgrade"), std::vector<std::string>{});
        EXPECT_EQ(root_.entries("/opt"), std::vector<std::string>{"tavo"});
    }

    // The installed tree as it was, nothing left beside it, nothing written
    // outside it.
    void expect_unchanged() const
    {
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two whole
        // snapshots.
        EXPECT_TRUE(tree_snapshot(installed()) == old_) << "the tree changed";
        expect_clean();
        // Seen from the root, "opt/tavo/../../etc/evil" ends at /etc/evil; with one parent step
        // fewer it would end at /opt/etc/evil.
        EXPECT_FALSE(root_.exists("/etc/evil"));
        EXPECT_FALSE(root_.exists("/opt/etc/evil"));
    }

    TempRoot root_;
    std::string old_;
};

TEST_F(UpgradeArchive, TheScriptsArchiveReplacesTheTreeWhole)
{
    const std::string archive = usb();
    // The script signs what it makes, so no sign_archive follows here, as it must for the archives
    // put together by hand.
    ASSERT_TRUE(make_upgrade_with_script(archive));
    const UpgradeOutcome outcome = install_upgrade_archive(archive);
    ASSERT_EQ(outcome.step, UpgradeStep::done);
    EXPECT_TRUE(root_.exists("/opt/tavo/tavo"));
    EXPECT_NE(root_.read("/opt/tavo/tavo"), "old program");
    EXPECT_TRUE(root_.exists("/opt/tavo/TSCali.sh"));
    EXPECT_TRUE(root_.exists("/opt/tavo/gtkrc"));
    EXPECT_FALSE(root_.exists("/opt/tavo/only-old"));
    expect_clean();
    // The program asked for root's rights for the swap, and only for that.
    EXPECT_EQ(root_.read(kCommandLogPath), "sudo -n /usr/lib/tavo/install-upgrade\n");
}

TEST_F(UpgradeArchive, AHandMadeArchiveGivesOnlyItsOptTavoTree)
{
    const std::string stage = scratch("stage");
    root_.write("/tmp/stage/opt/tavo/tavo", "new program");
    chmod(root_.path("/tmp/stage/opt/tavo/tavo").c_str(), 0755);
    root_.write("/tmp/stage/opt/tavo/lib/libx.so.1", "library");
    // Packed along with the tree below. The check lets such a member pass because it stays clear
    // of the tree, and the install must then leave it out.
    root_.write("/tmp/stage/etc/motd", "not part of the tree");
    ASSERT_EQ(run_program({"ln", "-s", "libx.so.1", stage + "/opt/tavo/lib/libx.so"}), 0);
    const std::string archive = usb();
    // The tree is named with a leading "./" and etc without one, so the install has to recognise
    // its tree under the "./opt/tavo" spelling too.
    ASSERT_TRUE(make_tar_gz(archive, stage, "./opt/tavo etc"));
    // Signing has to be the last step, since the signature covers the archive's finished bytes.
    ASSERT_TRUE(sign_archive(archive));
    ASSERT_EQ(install_upgrade_archive(archive).step, UpgradeStep::done);
    // Equal snapshots also prove that nothing of the old tree, such as only-old, was carried over.
    EXPECT_TRUE(tree_snapshot(installed()) == tree_snapshot(stage + "/opt/tavo")) << "the tree changed";
    EXPECT_FALSE(root_.exists("/etc/motd"));
    EXPECT_EQ(root_.entries("/opt"), std::vector<std::string>{"tavo"});
}

TEST_F(UpgradeArchive, DamagedOrEscapingArchivesChangeNothing)
{
    // Made once and only read afterwards: the truncated and corrupt cases work on copies of it.
    const std::string good = scratch("good.cfg");
    ASSERT_TRUE(make_upgrade_with_script(good));
    // These archives lie in the scratch folder and are not signed here. The expected steps all
    // differ from swap_failed, the one a refusal by the helper gives, so each case must be stopped
    // by the program's own checks.
    const struct {
        const char *name;
        UpgradeStep step;
    } cases[] = {
        {"truncated", UpgradeStep::unreadable}, {"corrupt", UpgradeStep::unreadable},
        {"dotdot", UpgradeStep::escaping},      {"absolute", UpgradeStep::escaping},
        {"symlink", UpgradeStep::escaping},     {"hardlink", UpgradeStep::escaping},
        {"no tree", UpgradeStep::no_tree},      {"not an archive", UpgradeStep::unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = scratch("bad.cfg");
        // A std::string, so that the comparisons below look at the text and not at pointers.
        const std::string kind = c.name;
        if (kind == "truncated")
            ASSERT_TRUE(truncate_copy(good, archive));
        else if (kind == "corrupt")
            ASSERT_TRUE(corrupt_copy(good, archive));
        else if (kind == "no tree") {
            // A sound archive with nothing escaping, but without any opt/tavo member: that alone
            // must give no_tree.
            root_.write("/tmp/other/etc/motd", "m");
            ASSERT_TRUE(make_tar_gz(archive, scratch("other"), "etc"));
        } else if (kind == "not an archive")
            root_.write("/tmp/bad.cfg", "plain text");
        else
            ASSERT_TRUE(make_crafted_archive(archive, kind));
        EXPECT_EQ(install_upgrade_archive(archive).step, c.step);
        expect_unchanged();
    }
}

TEST_F(UpgradeArchive, AnArchiveTheCabinetsKeyDidNotSignIsRefusedByTheHelper)
{
    // The program's own check passes each of them: only the helper's
    // signature check stands between them and the installed tree.
    const struct {
        const char *name;
        // Runs after the archive is made and signed. An ASSERT inside one of these lambdas leaves
        // only the lambda; the test itself goes on and fails at the reason instead.
        std::function<void()> spoil;
        const char *reason;
    } cases[] = {
        {"unsigned", [this] { unlink((usb() + ".sig").c_str()); }, "the upgrade is not signed: no /usbdisk/~tavo.cfg.sig"},
        {"signed by another key", [this] { ASSERT_TRUE(sign_archive(usb(), foreign_test_key())); },
         "the upgrade is not signed by a key of this cabinet"},
        {"changed after signing",
         [this] { ASSERT_EQ(run_program({"sh", "-c", "printf x >> \"$1\"", "sh", usb()}), 0); },
         "the upgrade's signature does not match the archive"},
    };
    root_.write("/tmp/stage/opt/tavo/tavo", "new program");
    chmod(root_.path("/tmp/stage/opt/tavo/tavo").c_str(), 0755);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Made and signed anew in each round, which undoes the last round's missing signature,
        // foreign signature or added byte.
        ASSERT_TRUE(make_tar_gz(usb(), scratch("stage"), "opt"));
        ASSERT_TRUE(sign_archive(usb()));
        // The byte added in the last case comes after the end of the gzip data, so the archive
        // still lists and unpacks and only its signature no longer fits.
        c.spoil();
        const UpgradeOutcome outcome = install_upgrade_archive(usb());
        EXPECT_EQ(outcome.step, UpgradeStep::swap_failed);
        EXPECT_EQ(outcome.reason, c.reason);
        expect_unchanged();
    }
}

TEST_F(UpgradeArchive, AnArchiveSwappedAfterTheProgramsCheckIsRefused)
{
    // The program checked a signed archive; by the time the helper runs,
    // the disk holds another one under the same name, with the old
    // signature beside it.
    root_.write("/tmp/stage/opt/tavo/tavo", "new program");
    chmod(root_.path("/tmp/stage/opt/tavo/tavo").c_str(), 0755);
    ASSERT_TRUE(make_tar_gz(usb(), scratch("stage"), "opt"));
    ASSERT_TRUE(sign_archive(usb()));
    root_.write("/tmp/evil/opt/tavo/tavo", "the attacker's program");
    chmod(root_.path("/tmp/evil/opt/tavo/tavo").c_str(), 0755);
    // Prepared in full under another name, so that the hook needs a single rename, and that rename
    // leaves the .sig file beside the archive untouched.
    ASSERT_TRUE(make_tar_gz(scratch("evil.tgz"), scratch("evil"), "opt"));
    // The hook's lambda captures nothing, so the paths it uses must have static storage. They are
    // assigned separately because a static's initialiser would run only once.
    static std::string s_from, s_to;
    s_from = scratch("evil.tgz");
    s_to = usb();
    upgrade_checked_for_test = [] { rename(s_from.c_str(), s_to.c_str()); };
    const UpgradeOutcome outcome = install_upgrade_archive(usb());
    // The hook is global; left set, it would also run in later tests of this process.
    upgrade_checked_for_test = nullptr;
    EXPECT_EQ(outcome.step, UpgradeStep::swap_failed);
    EXPECT_EQ(outcome.reason, "the upgrade's signature does not match the archive");
    expect_unchanged();
}

// A check cut short by the close or a power cut left its plain copy and a
// part of the tree in the staging folder; the next start empties it and
// makes nothing where there is none.
TEST_F(UpgradeArchive, WhatACheckCutShortLeftIsClearedAtTheNextStart)
{
    // The first call runs with no staging folder at all and must not create one.
    clear_upgrade_staging();
    EXPECT_FALSE(root_.exists(kUpgradeStagingPath));
    root_.write("/var/lib/tavo/upgrade/archive.tar", std::string(4096, '\0'));
    root_.write("/var/lib/tavo/upgrade/opt/tavo/pict/half", "cut short");
    root_.write("/elsewhere/kept", "not the staging's");
    // A link out of the staging folder: the clearing has to remove the link itself and not follow
    // it, or the file kept in /elsewhere would go too.
    ASSERT_EQ(symlink(root_.path("/elsewhere").c_str(), root_.path("/var/lib/tavo/upgrade/link").c_str()), 0);
    clear_upgrade_staging();
    expect_clean();
    EXPECT_EQ(root_.read("/elsewhere/kept"), "not the staging's");
}

TEST_F(UpgradeArchive, AnArchiveMadeUnderAStrictUmaskStillGivesAReadableTree)
{
    // The technician's shell may hide its files from everyone else; the
    // kiosk session's user must still enter and read the whole tree.
    const TestKey &key = maker_test_key();
    // Both folders come from the environment, so the test fails at once when it is run without
    // them.
    const char *source = std::getenv("TAVO_TEST_SOURCE_DIR");
    const char *binary = std::getenv("TAVO_TEST_BINARY_DIR");
    ASSERT_TRUE(source != nullptr && binary != nullptr);
    // The word "sh" after the script text becomes $0, so the key's home is $1, the source folder
    // $2, the build folder $3, the archive $4 and the key id $5. Under umask 077 a new folder gets
    // at most 0700 and a new file 0600, so the script has to set the modes in the archive itself.
    const char kStrict[] =
        "umask 077 && exec env GNUPGHOME=\"$1\" \"$2/scripts/make-upgrade\" -n -b \"$3\" -o \"$4\" -k \"$5\"";
    ASSERT_EQ(run_program({"sh", "-c", kStrict, "sh", key.home, source, binary, usb(), key.id}), 0);
    std::string listing;
    ASSERT_EQ(run_program_output({"tar", "-tvzf", usb()}, &listing), 0);
    std::istringstream lines(listing);
    std::string line;
    int folders = 0, programs = 0, files = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        const std::string mode = line.substr(0, 10);
        // The owner and group must be root by number. The blanks on both sides keep an owner such
        // as 10/0 from matching.
        EXPECT_NE(line.find(" 0/0 "), std::string::npos);
        // Other types, such as symbolic links, are not held to a mode: a link's own mode bits say
        // nothing about who can read its target.
        if (mode[0] == 'd') {
            EXPECT_EQ(mode, "drwxr-xr-x");
            ++folders;
        } else if (mode[0] == '-') {
            EXPECT_TRUE(mode == "-rwxr-xr-x" || mode == "-rw-r--r--") << mode;
            // Character 0 is the type and 1 to 3 are the owner's r, w and x, so index 3 tells
            // programs from other files.
            ++(mode[3] == 'x' ? programs : files);
        }
    }
    // Without these counts an empty listing would pass, since the loop would have tested nothing.
    EXPECT_GT(folders, 2);
    EXPECT_GT(programs, 0);
    EXPECT_GT(files, 0);
    ASSERT_EQ(install_upgrade_archive(usb()).step, UpgradeStep::done);
    struct stat st;
    ASSERT_EQ(stat(root_.path("/opt/tavo").c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of
    // those would fail the comparison as well.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat(root_.path("/opt/tavo/tavo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat(root_.path("/opt/tavo/gtkrc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(MakeUpgrade, AsksForHelpAnswerWithTheUsage)
{
    const char *source = std::getenv("TAVO_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string script = std::string(source) + "/scripts/make-upgrade";
    // Asking for help is a success with status 0, an unknown option an error with status 2, and
    // all three must show the same usage text.
    const struct {
        const char *option;
        int status;
    } cases[] = {{"--help", 0}, {"-h", 0}, {"-x", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        std::string said;
        EXPECT_EQ(run_program_output({script, c.option}, &said, ProgramErrors::captured), c.status);
        EXPECT_NE(said.find("Makes the technician's upgrade archive ~tavo.cfg and its detached\n"), std::string::npos)
            << said;
        EXPECT_NE(said.find("  -k KEYID  the gpg key to sign with"), std::string::npos) << said;
    }
}

TEST_F(UpgradeArchive, AnArchiveThatUnpacksToMoreThanTheRoomIsToldAsSuch)
{
    // 300 kB that unpack to 300 MB, on a staging file system of 48 MB: the
    // unpacking stops at the room left, and says so.
    make_parent_dirs(root_.path(kUpgradeStagingPath));
    Tmpfs staging(root_.path(kUpgradeStagingPath), "48m");
    // Mounting may not be permitted where the tests run; the test is then skipped with the reason,
    // not failed.
    if (!staging.mounted())
        GTEST_SKIP() << staging.why();
    // Has to follow the mount: the mounted file system's top folder has a mode of its own and
    // hides the folder beneath it.
    chmod(root_.path(kUpgradeStagingPath).c_str(), 0700);
    // 300 shifted left by 20 is 314,572,800 bytes, over six times the 48 MB there is room for.
    ASSERT_TRUE(make_zeros_archive(usb(), "opt/tavo/zeros", 300ull << 20));
    // With a valid signature in place, the lack of room is the only thing that can stop this
    // upgrade.
    ASSERT_TRUE(sign_archive(usb()));
    const UpgradeOutcome outcome = install_upgrade_archive(usb());
    EXPECT_EQ(outcome.step, UpgradeStep::no_room);
    expect_unchanged();
    // Nothing of it is left to fill the disk.
    EXPECT_EQ(root_.entries(kUpgradeStagingPath), std::vector<std::string>{});
}

TEST_F(UpgradeArchive, AnExtractionThatFailsPartWayChangesNothing)
{
    // The listing reads, the unpacking does not: a member tar cannot make
    // (a name too long for the file system) after the others.
    const std::string stage = scratch("stage");
    root_.write("/tmp/stage/opt/tavo/a-first", "written before the failure");
    // 300 characters in one path component, where the usual Linux file systems allow 255 bytes.
    // The GNU format used below can still store such a name, so the listing succeeds.
    const std::string long_name = "opt/tavo/" + std::string(300, 'n');
    const std::string archive = scratch("part.tgz");
    // The short name is added first, so a part of the tree is already unpacked when the long one
    // fails, and that part must be cleared away again.
    ASSERT_EQ(run_program({"python3", "-c",
                           "import io,sys,tarfile\n"
                           "t=tarfile.open(sys.argv[1],'w:gz',format=tarfile.GNU_FORMAT)\n"
                           "for n in ('opt/tavo/a-first', sys.argv[2]):\n"
                           "  i=tarfile.TarInfo(n); i.size=1; t.addfile(i, io.BytesIO(b'x'))\n"
                           "t.close()\n",
                           archive, long_name}),
              0);
    EXPECT_EQ(install_upgrade_archive(archive).step, UpgradeStep::extract_failed);
    expect_unchanged();
}

TEST_F(UpgradeArchive, UpdatesInTheTreeLeadToTheStartUpUpdateAndItsReboot)
{
    // The update's file lies outside opt/tavo, where the upgrade itself writes nothing; it can
    // arrive only through the second archive packed inside the first.
    root_.write("/tmp/updates/etc/tavo-extra.conf", "outside the tree");
    const std::string updates = scratch("updates.tar.gz");
    ASSERT_TRUE(make_tar_gz(updates, scratch("updates"), "etc"));
    const std::string archive = usb();
    ASSERT_TRUE(make_upgrade_with_script(archive, updates));
    ASSERT_EQ(install_upgrade_archive(archive).step, UpgradeStep::done);
    ASSERT_TRUE(root_.exists("/opt/tavo/updates.tar.gz"));

    // The next start.
    EXPECT_TRUE(apply_pending_update());
    EXPECT_EQ(root_.read("/etc/tavo-extra.conf"), "outside the tree");
    EXPECT_FALSE(root_.exists("/opt/tavo/updates.tar.gz"));
    EXPECT_FALSE(root_.exists("/var/lib/tavo-upgrade/pending-update.sha256"));
    // Once: the start after that finds nothing to apply.
    EXPECT_FALSE(apply_pending_update());
    // The log covers the whole test in order: the swap, the update, then the reboot, which is
    // recorded here and not carried out. The second apply_pending_update adds no line.
    EXPECT_EQ(root_.read(kCommandLogPath),
              "sudo -n /usr/lib/tavo/install-upgrade\nsudo -n /usr/lib/tavo/apply-update\nsync;sync;sync;reboot\n");
}

} // namespace

TEST_F(UpgradeArchive, TheMakersPrinterLibraryStaysUnlessTheArchiveBringsOne)
{
    struct Case {
        const char *name;
        const char *archive_library; // nullptr: the archive has none
        const char *kept;
    };
    const Case cases[] = {
        {"an archive without it keeps the installed one", nullptr, "maker's library"},
        {"an archive with its own replaces it", "library of the archive", "library of the archive"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Put back in each round, because the round before has replaced the installed tree.
        root_.write("/opt/tavo/lib/libp95d.so.1", "maker's library");
        // symlink fails when the name already exists, so an earlier round's link goes first. In
        // the first round there is nothing to remove, and the result is ignored.
        unlink(root_.path("/opt/tavo/lib/libp95d.so").c_str());
        ASSERT_EQ(symlink("libp95d.so.1", root_.path("/opt/tavo/lib/libp95d.so").c_str()), 0);
        const std::string stage = scratch("stage");
        // Emptied so that a library staged for one case cannot slip into the archive of the next,
        // whatever their order.
        run_program({"rm", "-rf", "--", stage});
        root_.write("/tmp/stage/opt/tavo/tavo", "new program");
        chmod(root_.path("/tmp/stage/opt/tavo/tavo").c_str(), 0755);
    chmod(root_.path("/tmp/stage/opt/tavo/tavo").c_str(), 0755);
        if (c.archive_library != nullptr)
            root_.write("/tmp/stage/opt/tavo/lib/libp95d.so.1", c.archive_library);
        const std::string archive = usb();
        ASSERT_TRUE(make_tar_gz(archive, stage, "./opt/tavo"));
        ASSERT_TRUE(sign_archive(archive));
        ASSERT_EQ(install_upgrade_archive(archive).step, UpgradeStep::done);
        EXPECT_EQ(root_.read("/opt/tavo/tavo"), "new program");
        EXPECT_EQ(root_.read("/opt/tavo/lib/libp95d.so.1"), c.kept);
        char target[64] = {};
        // readlink adds no terminator, so the length it returns sets the string's end; on failure
        // that is -1 and the string stays empty, which fails the comparison. Neither archive holds
        // this link, so it must survive even when the library itself is replaced.
        const ssize_t n = readlink(root_.path("/opt/tavo/lib/libp95d.so").c_str(), target, sizeof target - 1);
        EXPECT_EQ(std::string(target, n > 0 ? size_t(n) : 0), "libp95d.so.1");
        expect_clean();
    }
}

TEST_F(UpgradeArchive, WhatTheHelperRefusesOrMendsReachesTheProgram)
{
    // Members the listing check lets through (they land inside the tree)
    // but the installed tree must not hold as they are.
    const struct {
        const char *name;
        // The fragment must leave a TarInfo in i, which the script below adds to the archive.
        // Setting type and mode there needs no real fifo or setuid file on disk.
        const char *member; // Python: the TarInfo's set-up
        UpgradeStep step;
        const char *reason; // part of the helper's reason
    } cases[] = {
        {"a fifo", "i=tarfile.TarInfo('opt/tavo/pipe'); i.type=tarfile.FIFOTYPE", UpgradeStep::swap_failed,
         "opt/tavo/pipe is a fifo"},
        {"a setuid program", "i=tarfile.TarInfo('opt/tavo/su'); i.mode=0o4755; i.size=1", UpgradeStep::done, ""},
    };
    // The order of the cases matters: the fifo round expects the old tree untouched, and the
    // setuid round then replaces it. A refused case placed after an accepted one would fail in
    // expect_unchanged.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = usb();
        // Each archive also holds a plain opt/tavo/tavo with mode 0755, so the member under test
        // is the only unusual thing in it. A member of size 0, such as the fifo, is added without
        // data.
        ASSERT_EQ(run_program({"python3", "-c",
                               std::string("import io,sys,tarfile\n"
                                           "t=tarfile.open(sys.argv[1],'w:gz')\n"
                                           "f=tarfile.TarInfo('opt/tavo/tavo'); f.size=1; f.mode=0o755; t.addfile(f, io.BytesIO(b'n'))\n") +
                                   c.member + "\nt.addfile(i, io.BytesIO(b'x') if i.size else None)\nt.close()\n",
                               archive}),
                  0);
        ASSERT_TRUE(sign_archive(archive));
        const UpgradeOutcome outcome = install_upgrade_archive(archive);
        EXPECT_EQ(outcome.step, c.step);
        // Searching for an empty reason always succeeds at position 0, so the accepted case puts
        // no condition on the text.
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
        if (c.step == UpgradeStep::done) {
            struct stat st;
            ASSERT_EQ(lstat(root_.path("/opt/tavo/su").c_str(), &st), 0);
            // The member went in with mode 04755 and must come out as 0755: the setuid bit is
            // taken off and the rest of the mode is kept.
            EXPECT_EQ(st.st_mode & 07777, 0755u);
            expect_clean();
        } else {
            expect_unchanged();
        }
    }
}

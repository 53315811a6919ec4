// The pending update's root step and its helper program under a test root:
// a good archive is unpacked over the root (through the machine's links to
// folders) and removed; an archive that is not its owner's alone, not a
// plain file, damaged, or holds a member that could land outside the root
// is refused with its reason, nothing written and the archive left.
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "sysadmin/archive_members.h"
#include "sysadmin/update_archive.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"
#include "tests/support/upgrade_archives.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(UpdateMembers, WhatCouldLandOutsideTheRoot)
{
    const struct {
        const char *name;
        std::vector<ArchiveMember> members;
        const char *escaping; // "" when none
    } cases[] = {
        {"system files anywhere", {{'d', "etc/", ""}, {'-', "etc/x.conf", ""}, {'-', "./usr/bin/tool", ""}}, ""},
        {"the archive's own top folder", {{'d', "./", ""}, {'-', "./etc/x", ""}}, ""},
        {"a link down to the top", {{'l', "usr/lib/a/b", "../../../etc"}}, ""},
        {"an absolute link", {{'l', "etc/alternatives/x", "/usr/bin/x"}}, ""},
        {"a hard link within", {{'-', "etc/a", ""}, {'h', "usr/b", "etc/a"}}, ""},
        {"a parent step that stays below", {{'-', "etc/../etc/x", ""}}, "etc/../etc/x"},
        {"a parent step out", {{'-', "../x", ""}}, "../x"},
        {"an absolute name", {{'-', "/etc/x", ""}}, "/etc/x"},
        {"a link above the root", {{'l', "etc/l", "../../x"}}, "etc/l"},
        {"a link at the top to its parent", {{'l', "l", ".."}}, "l"},
        {"an absolute link with a parent step", {{'l', "etc/l", "/../x"}}, "etc/l"},
        {"a hard link with a parent step", {{'h', "etc/h", "../x"}}, "etc/h"},
        {"a hard link to an absolute name", {{'h', "etc/h", "/etc/shadow"}}, "etc/h"},
        {"a member under a link of the archive", {{'l', "etc/l", "/tmp"}, {'-', "etc/l/x", ""}}, "etc/l/x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escaping_member(c.members, ""), c.escaping);
    }
}

class ApplyUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A Debian 12 root in little: /bin is a link to usr/bin.
        root_.write("/etc/kept.conf", "the machine's own");
        root_.write("/usr/bin/sh", "shell");
        ASSERT_EQ(symlink("usr/bin", root_.path("/bin").c_str()), 0);
        root_.write("/opt/tavo/tavo", "program");
        ASSERT_EQ(run_program({"mkdir", "-p", root_.path("/var/tmp")}), 0);
        // The technician's files, made outside the root.
        stage_ = root_.dir() + "-stage";
        ASSERT_EQ(run_program({"mkdir", "-p", stage_ + "/etc", stage_ + "/bin", stage_ + "/opt/tavo"}), 0);
        ASSERT_EQ(run_program({"sh", "-c", "echo new >\"$0/etc/new.conf\" && echo tool >\"$0/bin/tool\" && "
                                           "echo extra >\"$0/opt/tavo/extra\"",
                               stage_}),
                  0);
    }
    void TearDown() override { run_program({"rm", "-rf", stage_}); }

    std::string archive() const { return root_.path(kPendingUpdatePath); }

    // The good archive at its place, its owner's alone, recorded as the
    // upgrade's helper records it.
    void place_good_archive() const
    {
        ASSERT_TRUE(make_tar_gz(archive(), stage_, "etc bin opt"));
        chmod(archive().c_str(), 0644);
        record(archive());
    }

    // The helper's record of the update: the SHA-256 of the file at path.
    void record(const std::string &path) const
    {
        ASSERT_EQ(path, archive());
        ASSERT_TRUE(record_pending_update(root_.dir()));
    }

    // Nothing of the update left anywhere: the private copy is gone.
    void expect_no_copy_left() const
    {
        for (const std::string &name : root_.entries("/var/tmp"))
            ADD_FAILURE() << "left in /var/tmp: " << name;
    }

    TempRoot root_;
    std::string stage_;
};

TEST_F(ApplyUpdate, AGoodArchiveIsUnpackedOverTheRootThroughItsLinksAndRemoved)
{
    place_good_archive();
    EXPECT_EQ(apply_update_archive(geteuid()), "");

    EXPECT_EQ(root_.read("/etc/new.conf"), "new\n");
    EXPECT_EQ(root_.read("/opt/tavo/extra"), "extra\n");
    EXPECT_EQ(root_.read("/etc/kept.conf"), "the machine's own");
    // The archive's bin/ folder went through the machine's link, which
    // stays: replaced by a folder, it would lose the machine's programs.
    struct stat st;
    ASSERT_EQ(lstat(root_.path("/bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(root_.read("/usr/bin/tool"), "tool\n");
    EXPECT_EQ(root_.read("/usr/bin/sh"), "shell");

    EXPECT_FALSE(root_.exists(kPendingUpdatePath));
    EXPECT_FALSE(root_.exists("/var/lib/tavo-upgrade/pending-update.sha256"));
    expect_no_copy_left();
}

TEST_F(ApplyUpdate, AnArchiveNoVerifiedUpgradeBroughtIsMovedAside)
{
    // Root's own file in the installed tree is not enough: only the bytes
    // the signed upgrade brought are unpacked.
    const struct {
        const char *name;
        std::function<void()> make;
        const char *reason;
    } cases[] = {
        {"no record",
         [&] {
             place_good_archive();
             unlink(root_.path("/var/lib/tavo-upgrade/pending-update.sha256").c_str());
         },
         "/opt/tavo/updates.tar.gz was brought by no verified upgrade: moved aside to "
         "/opt/tavo/updates.tar.gz.refused"},
        {"another file than the recorded one",
         [&] {
             place_good_archive();
             ASSERT_TRUE(make_tar_gz(archive(), stage_, "etc"));
         },
         "/opt/tavo/updates.tar.gz is not the file the verified upgrade brought: moved aside to "
         "/opt/tavo/updates.tar.gz.refused"},
        {"a record that is not the helper's alone",
         [&] {
             place_good_archive();
             chmod(root_.path("/var/lib/tavo-upgrade").c_str(), 0755);
         },
         "/opt/tavo/updates.tar.gz was brought by no verified upgrade: moved aside to "
         "/opt/tavo/updates.tar.gz.refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_program({"rm", "-rf", archive(), archive() + ".refused", root_.path("/var/lib/tavo-upgrade")});
        c.make();
        EXPECT_EQ(apply_update_archive(geteuid()), c.reason);
        EXPECT_FALSE(root_.exists("/etc/new.conf"));
        EXPECT_FALSE(root_.exists(kPendingUpdatePath));
        EXPECT_TRUE(root_.exists("/opt/tavo/updates.tar.gz.refused"));
        expect_no_copy_left();
        // Not tried again at the next start.
        EXPECT_EQ(apply_update_archive(geteuid()), "/opt/tavo/updates.tar.gz: No such file or directory");
    }
}

TEST_F(ApplyUpdate, AnArchiveThatUnpacksToMoreThanTheRoomIsToldAsSuch)
{
    // 300 kB that unpack to 300 MB, with 48 MB in /var/tmp: the unpacking
    // stops at the room left, nothing is unpacked and nothing is kept.
    Tmpfs tmp(root_.path("/var/tmp"), "48m");
    if (!tmp.mounted())
        GTEST_SKIP() << tmp.why();
    ASSERT_TRUE(make_zeros_archive(archive(), "etc/zeros", 300ull << 20));
    chmod(archive().c_str(), 0644);
    record(archive());
    EXPECT_EQ(apply_update_archive(geteuid()),
              "not enough room in /var/tmp to unpack /opt/tavo/updates.tar.gz: nothing was unpacked");
    EXPECT_FALSE(root_.exists("/etc/zeros"));
    expect_no_copy_left();
}

TEST_F(ApplyUpdate, AnArchiveItCannotTrustOrWithAnUnsafeMemberIsRefusedWithNothingWritten)
{
    // Whoever else may write the archive could have chosen what root
    // unpacks; an unsafe member could write anywhere.
    const std::string other = stage_ + "/elsewhere.tar.gz";
    const uid_t me = geteuid();
    const struct {
        const char *name;
        std::function<void(const std::string &)> make; // the archive at this path
        mode_t mode;                                   // then given this mode; 0: left
        uid_t owner;                                   // the owner it must have
        const char *reason;                            // a part of the reason
    } cases[] = {
        {"owned by another user",
         [&](const std::string &at) {
             place_good_archive();
             if (me == 0) {
                 ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
             }
         },
         0644, me == 0 ? uid_t(0) : me + 1, "belongs to "},
        {"writable by its group", [&](const std::string &) { place_good_archive(); }, 0664, me,
         "may be written by others than"},
        {"writable by others", [&](const std::string &) { place_good_archive(); }, 0646, me,
         "may be written by others than"},
        {"a link to an archive",
         [&](const std::string &at) {
             ASSERT_TRUE(make_tar_gz(other, stage_, "etc"));
             ASSERT_EQ(symlink(other.c_str(), at.c_str()), 0);
         },
         0644, me, "is a symbolic link"},
        {"a folder", [&](const std::string &at) { ASSERT_EQ(mkdir(at.c_str(), 0755), 0); }, 0, me,
         "is not a regular file"},
        {"cut short",
         [&](const std::string &at) {
             ASSERT_TRUE(make_tar_gz(other, stage_, "etc bin opt"));
             ASSERT_TRUE(truncate_copy(other, at));
         },
         0644, me, "no readable gzip-compressed tar archive"},
        {"a parent step", [&](const std::string &at) { ASSERT_TRUE(make_crafted_archive(at, "dotdot")); }, 0644,
         me, "\"opt/tavo/../../etc/evil\""},
        {"an absolute name", [&](const std::string &at) { ASSERT_TRUE(make_crafted_archive(at, "absolute")); },
         0644, me, "\"/etc/evil\""},
        {"a member through a link", [&](const std::string &at) { ASSERT_TRUE(make_crafted_archive(at, "symlink")); },
         0644, me, "\"opt/tavo/l/evil\""},
        {"a member above the root",
         [&](const std::string &at) { ASSERT_TRUE(make_crafted_archive(at, "root-climb")); }, 0644, me,
         "\"../evil\""},
        {"a link above the root",
         [&](const std::string &at) { ASSERT_TRUE(make_crafted_archive(at, "root-link-climb")); }, 0644, me,
         "\"etc/l\""},
        {"a member through an absolute link",
         [&](const std::string &at) { ASSERT_TRUE(make_crafted_archive(at, "root-link-through")); }, 0644, me,
         "\"etc/l/evil\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        run_program({"rm", "-rf", archive(), other});
        c.make(archive());
        if (c.mode != 0)
            chmod(archive().c_str(), c.mode);
        // Recorded as if a signed upgrade had brought it: these are refused
        // for what they are.
        struct stat regular;
        if (lstat(archive().c_str(), &regular) == 0 && S_ISREG(regular.st_mode))
            record(archive());
        const std::string before = tree_snapshot(root_.dir());

        const std::string reason = apply_update_archive(c.owner);

        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_TRUE(tree_snapshot(root_.dir()) == before) << "the root changed";
        struct stat st;
        EXPECT_EQ(lstat(archive().c_str(), &st), 0) << "the archive is gone";
        EXPECT_FALSE(root_.exists("/etc/new.conf"));
        EXPECT_FALSE(root_.exists("/etc/evil"));
        expect_no_copy_left();
    }
}

// The program as sudo runs it: no arguments, its paths fixed, the reason
// on one line of its standard error.
TEST_F(ApplyUpdate, TheHelperTakesNoArgumentsAndTellsItsReason)
{
    std::string said;
    place_good_archive();
    EXPECT_EQ(run_program_output({APPLY_UPDATE_HELPER, root_.path("/etc")}, &said, ProgramErrors::captured), 2);
    EXPECT_EQ(said, "apply-update takes no arguments\n");
    EXPECT_TRUE(root_.exists(kPendingUpdatePath));
    EXPECT_FALSE(root_.exists("/etc/new.conf"));

    chmod(archive().c_str(), 0664);
    EXPECT_EQ(run_program_output({APPLY_UPDATE_HELPER}, &said, ProgramErrors::captured), 1);
    EXPECT_EQ(said, "/opt/tavo/updates.tar.gz may be written by others than " +
                        (geteuid() == 0 ? std::string("root") : "user " + std::to_string(geteuid())) + "\n");
    EXPECT_FALSE(root_.exists("/etc/new.conf"));

    chmod(archive().c_str(), 0644);
    EXPECT_EQ(run_program_output({APPLY_UPDATE_HELPER}, &said, ProgramErrors::captured), 0) << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(root_.read("/etc/new.conf"), "new\n");
    EXPECT_FALSE(root_.exists(kPendingUpdatePath));

    // Once it is gone there is nothing to apply, and it says so.
    EXPECT_EQ(run_program_output({APPLY_UPDATE_HELPER}, &said, ProgramErrors::captured), 1);
    EXPECT_EQ(said, "/opt/tavo/updates.tar.gz: No such file or directory\n");
}

} // namespace

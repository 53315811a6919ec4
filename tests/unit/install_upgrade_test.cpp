// The upgrade's root helper under a test root: it takes the USB disk's
// archive only with a good signature of a key in the root's keyring, from
// its own copy; a good tree is put in place as the installed one, set-id
// bits and world write gone; an archive it cannot trust, or a tree holding
// what no installed tree may hold, is refused whole with its reason on the
// standard error and the installed tree byte for byte as it was. Nothing
// the program's user staged is read.
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "sysadmin/installed_tree.h"
#include "sysadmin/staged_install.h"
#include "sysadmin/upgrade_signature.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"
#include "tests/support/upgrade_archives.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace {

const char kArchive[] = "/usbdisk/~tavo.cfg";

// Uses lstat, so a link is reported as itself and not as its target. A path that cannot be read
// gives all bits set, a value no mode masked with 07777 can equal, so a missing file fails the
// comparison instead of passing by chance.
mode_t mode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

class InstallUpgrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.write("/opt/tavo/tavo", "old program");
        chmod(root_.path("/opt/tavo/tavo").c_str(), 0755);
        root_.write("/opt/tavo/lib/libp95d.so.1", "maker's library");
        old_ = tree_snapshot(root_.path("/opt/tavo"));
        ASSERT_TRUE(install_test_keyring(root_.dir()));
        ASSERT_EQ(run_program({"mkdir", "-p", root_.path("/usbdisk")}), 0);
        stage_ = root_.path("/tmp/stage");
    }

    // The tree of a new program as the technician packs it, with whatever
    // a case adds; packed and signed onto the USB disk.
    void pack(const std::function<void(const std::string &)> &add = nullptr, bool sign = true) const
    {
        run_program({"rm", "-rf", stage_});
        root_.write("/tmp/stage/opt/tavo/tavo", "new program");
        root_.write("/tmp/stage/opt/tavo/pict/k.png", "picture");
        const std::string tree = stage_ + "/opt/tavo";
        ASSERT_EQ(symlink("k.png", (tree + "/pict/key.png").c_str()), 0);
        ASSERT_EQ(symlink("../tavo", (tree + "/pict/up").c_str()), 0);
        ASSERT_EQ(symlink("/opt/tavo/tavo", (tree + "/program").c_str()), 0);
        chmod((tree + "/tavo").c_str(), 0755);
        if (add)
            add(tree);
        ASSERT_TRUE(make_tar_gz(archive(), stage_, "opt"));
        unlink((archive() + ".sig").c_str());
        if (sign) {
            ASSERT_TRUE(sign_archive(archive()));
        }
    }

    std::string archive() const { return root_.path(kArchive); }

    // Returns the helper's exit status: the cases expect 0 for a tree put in place, 1 for a
    // refusal and 2 for unwanted arguments.
    int run_helper(std::string *said, const std::vector<std::string> &args = {}) const
    {
        std::vector<std::string> argv = {INSTALL_UPGRADE_HELPER};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program_output(argv, said, ProgramErrors::captured);
    }

    // Nothing beside the installed tree, nothing left in the helper's folder
    // but the record.
    void expect_clean() const
    {
        EXPECT_EQ(root_.entries("/opt"), std::vector<std::string>{"tavo"});
        for (const std::string &name : root_.entries(kUpgradePrivatePath))
            if (name != "pending-update.sha256")
                ADD_FAILURE() << "left in the helper's folder: " << name;
    }

    void expect_unchanged() const
    {
        EXPECT_TRUE(tree_snapshot(root_.path("/opt/tavo")) == old_) << "the installed tree changed";
        expect_clean();
    }

    TempRoot root_;
    std::string old_;
    std::string stage_;
};

TEST_F(InstallUpgrade, ASignedTreeTakesTheInstalledOnesPlace)
{
    pack();
    std::string said;
    ASSERT_EQ(run_helper(&said), 0) << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(root_.read("/opt/tavo/tavo"), "new program");
    EXPECT_EQ(root_.read("/opt/tavo/pict/k.png"), "picture");
    // The maker's library, put in by hand, stays.
    EXPECT_EQ(root_.read("/opt/tavo/lib/libp95d.so.1"), "maker's library");
    expect_clean();
    EXPECT_EQ(mode_of(root_.path(kUpgradePrivatePath)), 0700u);
    if (geteuid() == 0) {
        struct stat st;
        ASSERT_EQ(lstat(root_.path("/opt/tavo/pict/k.png").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }
}

// The program's close ends the session around the helper: its hang-up, the
// stop of the session's unit, a reader gone. Once started, the helper runs
// to its end all the same.
TEST_F(InstallUpgrade, TheEndOfTheProgramsSessionDoesNotCutItShort)
{
    ASSERT_TRUE(make_zeros_upgrade(archive(), 256ULL << 20));
    BackgroundProgram how;
    how.output = root_.path("/helper.out");
    const pid_t helper = start_program({INSTALL_UPGRADE_HELPER}, how);
    ASSERT_GT(helper, 0);
    // At work: its copy of the archive is being made or checked.
    for (int waited = 0; waited < 1000 && root_.entries(kUpgradePrivatePath).empty(); ++waited)
        usleep(10000);
    EXPECT_FALSE(root_.entries(kUpgradePrivatePath).empty()) << "the helper never started its work";
    for (const int sig : {SIGHUP, SIGTERM, SIGINT, SIGPIPE})
        kill(helper, sig);
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << root_.read("/helper.out");
    EXPECT_EQ(root_.read("/opt/tavo/tavo"), "new program");
    expect_clean();
}

TEST_F(InstallUpgrade, AnArchiveNotSignedByTheCabinetsKeyIsRefused)
{
    const struct {
        const char *name;
        std::function<void(const std::string &)> spoil; // the archive's path
        const char *reason;
    } cases[] = {
        {"unsigned", [](const std::string &a) { unlink((a + ".sig").c_str()); },
         "the upgrade is not signed: no /usbdisk/~tavo.cfg.sig"},
        {"signed by another key", [](const std::string &a) { ASSERT_TRUE(sign_archive(a, foreign_test_key())); },
         "the upgrade is not signed by a key of this cabinet"},
        {"changed after signing",
         [](const std::string &a) {
             ASSERT_EQ(run_program({"sh", "-c", "printf x >> \"$1\"", "sh", a}), 0);
         },
         "the upgrade's signature does not match the archive"},
        {"a signature that is none",
         [](const std::string &a) {
             ASSERT_EQ(run_program({"sh", "-c", "echo junk > \"$1.sig\"", "sh", a}), 0);
         },
         "the upgrade's signature cannot be read"},
        {"the signature of another file",
         [](const std::string &a) {
             ASSERT_EQ(run_program({"sh", "-c", "echo other > \"$1.other\"", "sh", a}), 0);
             ASSERT_TRUE(sign_archive(a + ".other"));
             ASSERT_EQ(rename((a + ".other.sig").c_str(), (a + ".sig").c_str()), 0);
         },
         "the upgrade's signature does not match the archive"},
        {"no keyring on the cabinet",
         [this](const std::string &) { unlink(root_.path(kUpgradeKeyringPath).c_str()); },
         "no upgrade keyring"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(install_test_keyring(root_.dir()));
        pack();
        c.spoil(archive());
        std::string said;
        EXPECT_EQ(run_helper(&said), 1);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        expect_unchanged();
    }
}

TEST_F(InstallUpgrade, WhatTheProgramsUserStagedIsNeverTaken)
{
    // The way to root it closes: a tree of its own in the staging folder,
    // with a hard link to a file of root's, and no archive on the disk.
    root_.write("/var/lib/tavo/upgrade/opt/tavo/tavo", "the user's program");
    root_.write("/etc/secret", "root's");
    ASSERT_EQ(link(root_.path("/etc/secret").c_str(), root_.path("/var/lib/tavo/upgrade/opt/tavo/x").c_str()), 0);
    chmod(root_.path("/etc/secret").c_str(), 0600);
    std::string said;
    EXPECT_EQ(run_helper(&said), 1);
    EXPECT_EQ(said, "/usbdisk/~tavo.cfg is missing\n");
    expect_unchanged();
    EXPECT_EQ(mode_of(root_.path("/etc/secret")), 0600u);
    EXPECT_EQ(root_.read("/var/lib/tavo/upgrade/opt/tavo/tavo"), "the user's program");

    // Arguments are not taken: the helper's paths are its own.
    pack();
    EXPECT_EQ(run_helper(&said, {"/etc"}), 2);
    EXPECT_EQ(said, "install-upgrade takes no arguments\n");
    EXPECT_TRUE(tree_snapshot(root_.path("/opt/tavo")) == old_);
}

TEST_F(InstallUpgrade, APrivateFolderThatIsNotTheHelpersOwnIsRefused)
{
    pack();
    make_parent_dirs(root_.path(kUpgradePrivatePath));
    ASSERT_EQ(symlink(root_.path("/tmp").c_str(), root_.path(kUpgradePrivatePath).c_str()), 0);
    std::string said;
    EXPECT_EQ(run_helper(&said), 1);
    EXPECT_NE(said.find("/var/lib/tavo-upgrade"), std::string::npos) << said;
    unlink(root_.path(kUpgradePrivatePath).c_str());
    ASSERT_EQ(mkdir(root_.path(kUpgradePrivatePath).c_str(), 0755), 0);
    EXPECT_EQ(run_helper(&said), 1);
    EXPECT_NE(said.find("is not a private folder"), std::string::npos) << said;
    EXPECT_TRUE(tree_snapshot(root_.path("/opt/tavo")) == old_);
}

TEST_F(InstallUpgrade, SetIdBitsAndWorldWriteDoNotSurvive)
{
    pack([](const std::string &tree) {
        chmod((tree + "/tavo").c_str(), 04755);
        mkdir((tree + "/shared").c_str(), 0700);
        chmod((tree + "/shared").c_str(), 02777);
        run_program({"sh", "-c", "echo x > \"$1\" && chmod 06777 \"$1\"", "sh", tree + "/shared/open"});
    });
    std::string said;
    ASSERT_EQ(run_helper(&said), 0) << said;
    EXPECT_EQ(mode_of(root_.path("/opt/tavo/tavo")), 0755u);
    EXPECT_EQ(mode_of(root_.path("/opt/tavo/shared")), 0775u);
    EXPECT_EQ(mode_of(root_.path("/opt/tavo/shared/open")), 0775u);
    EXPECT_EQ(root_.read("/opt/tavo/shared/open"), "x\n");
    expect_clean();
}

TEST_F(InstallUpgrade, TheFactoryAccountFilesAreTheInstalledOnes)
{
    // Root copies them over the machine's accounts: an archive cannot
    // bring its own, and the upgrade does not lose them.
    root_.write("/opt/tavo/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    root_.write("/opt/tavo/shadow", "root:factory:19000::::::\n");
    chmod(root_.path("/opt/tavo/shadow").c_str(), 0640);
    // Only a real root may give a file to a group of its choosing (not the
    // root of a user namespace, who has no other ids).
    const bool other_group = geteuid() == 0 && chown(root_.path("/opt/tavo/shadow").c_str(), 0, 42) == 0;
    pack([](const std::string &tree) {
        run_program({"sh", "-c", "echo 'root::0:0::/:/bin/sh' > \"$1\"", "sh", tree + "/shadow"});
    });
    std::string said;
    ASSERT_EQ(run_helper(&said), 0) << said;
    EXPECT_EQ(root_.read("/opt/tavo/tavo"), "new program");
    EXPECT_EQ(root_.read("/opt/tavo/passwd"), "root:x:0:0:root:/root:/bin/sh\n");
    EXPECT_EQ(root_.read("/opt/tavo/shadow"), "root:factory:19000::::::\n");
    EXPECT_EQ(mode_of(root_.path("/opt/tavo/shadow")), 0640u);
    if (other_group) {
        struct stat st;
        ASSERT_EQ(lstat(root_.path("/opt/tavo/shadow").c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 42u);
    }
    expect_clean();
}

TEST_F(InstallUpgrade, WhatNoInstalledTreeHoldsIsRefusedWhole)
{
    const struct {
        const char *name;
        std::function<bool(const std::string &)> add; // FALSE: cannot be made here
        const char *reason;
    } cases[] = {
        {"a device file",
         [](const std::string &t) { return mknod((t + "/pict/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "opt/tavo/pict/null is a device file"},
        {"a fifo", [](const std::string &t) { return mkfifo((t + "/fifo").c_str(), 0644) == 0; },
         "opt/tavo/fifo is a fifo"},
        {"a hard link", [](const std::string &t) { return link((t + "/pict/k.png").c_str(), (t + "/k2").c_str()) == 0; },
         " has more than one link"},
        {"a link out of the tree", [](const std::string &t) { return symlink("../../etc", (t + "/pict/etc").c_str()) == 0; },
         "the member opt/tavo/pict/etc would be written outside /opt/tavo"},
        {"an absolute link elsewhere",
         [](const std::string &t) { return symlink("/etc/shadow", (t + "/secrets").c_str()) == 0; },
         "the member opt/tavo/secrets would be written outside /opt/tavo"},
        {"folders too deep",
         [](const std::string &t) {
             std::string deep = t;
             for (int i = 0; i < 33; ++i) {
                 deep += "/d";
                 if (mkdir(deep.c_str(), 0755) != 0)
                     return false;
             }
             return true;
         },
         "the new program's folders lie too deep"},
        // The kiosk session runs the program as its own user.
        {"a program its user cannot run", [](const std::string &t) { return chmod((t + "/tavo").c_str(), 0754) == 0; },
         "opt/tavo/tavo cannot be run by the program's user"},
        {"no program", [](const std::string &t) { return unlink((t + "/tavo").c_str()) == 0; },
         "the new program holds no file opt/tavo/tavo"},
        {"a folder its user cannot enter", [](const std::string &t) { return chmod((t + "/pict").c_str(), 0700) == 0; },
         "opt/tavo/pict cannot be entered by the program's user"},
        {"the tree's top closed", [](const std::string &t) { return chmod(t.c_str(), 0750) == 0; },
         "opt/tavo cannot be entered by the program's user"},
        {"a file its user cannot read",
         [](const std::string &t) { return chmod((t + "/pict/k.png").c_str(), 0600) == 0; },
         "opt/tavo/pict/k.png cannot be read by the program's user"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool made = true;
        pack([&](const std::string &tree) { made = c.add(tree); });
        if (!made)
            continue;
        std::string said;
        EXPECT_EQ(run_helper(&said), 1);
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
        expect_unchanged();
    }
}

TEST_F(InstallUpgrade, AnArchiveThatUnpacksToMoreThanTheRoomIsToldAsSuch)
{
    // 300 kB that unpack to 300 MB, signed, with 48 MB in the helper's
    // folder: the unpacking stops at the room left and leaves nothing.
    make_parent_dirs(root_.path(kUpgradePrivatePath));
    Tmpfs private_fs(root_.path(kUpgradePrivatePath), "48m");
    if (!private_fs.mounted())
        GTEST_SKIP() << private_fs.why();
    chmod(root_.path(kUpgradePrivatePath).c_str(), 0700);
    ASSERT_TRUE(make_zeros_archive(archive(), "opt/tavo/zeros", 300ull << 20));
    ASSERT_TRUE(sign_archive(archive()));
    std::string said;
    EXPECT_EQ(run_helper(&said), 1);
    EXPECT_EQ(said, "not enough room in /var/lib/tavo-upgrade to unpack the archive\n");
    expect_unchanged();
}

TEST_F(InstallUpgrade, ThePendingUpdateItBringsIsRecordedByItsDigest)
{
    pack([](const std::string &tree) {
        run_program({"sh", "-c", "printf 'update bytes' > \"$1\"", "sh", tree + "/updates.tar.gz"});
    });
    std::string said;
    ASSERT_EQ(run_helper(&said), 0) << said;
    // sha256sum of "update bytes".
    std::string digest;
    ASSERT_EQ(run_program_output({"sha256sum", root_.path("/opt/tavo/updates.tar.gz")}, &digest), 0);
    EXPECT_EQ(root_.read("/var/lib/tavo-upgrade/pending-update.sha256"), digest.substr(0, 64) + "  updates.tar.gz\n");
    EXPECT_EQ(mode_of(root_.path("/var/lib/tavo-upgrade/pending-update.sha256")), 0600u);

    // An upgrade without one forgets it.
    pack();
    ASSERT_EQ(run_helper(&said), 0) << said;
    EXPECT_FALSE(root_.exists("/var/lib/tavo-upgrade/pending-update.sha256"));
}

TEST_F(InstallUpgrade, TheDisksArchiveChangedAfterTheCheckIsNotWhatIsInstalled)
{
    // The helper unpacks the copy it checked: what the disk holds by then
    // does not matter.
    pack();
    static std::string s_evil_stage, s_archive;
    s_evil_stage = root_.path("/tmp/evil");
    s_archive = archive();
    root_.write("/tmp/evil/opt/tavo/tavo", "the attacker's program");
    chmod(root_.path("/tmp/evil/opt/tavo/tavo").c_str(), 0755);
    signed_upgrade_checked_for_test = [] { make_tar_gz(s_archive, s_evil_stage, "opt"); };
    platform_init();
    const HelperOutcome outcome = install_signed_upgrade();
    signed_upgrade_checked_for_test = nullptr;
    ASSERT_EQ(outcome.status, 0) << outcome.reason;
    EXPECT_EQ(root_.read("/opt/tavo/tavo"), "new program");
    EXPECT_EQ(root_.read("/opt/tavo/pict/k.png"), "picture");
    expect_clean();
}

TEST(UpgradeSignature, GpgvsStatusLinesAreReadForAGoodValidSignature)
{
    const std::string good = "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG 4C6A9313E62D5368 maker\n"
                             "[GNUPG:] VALIDSIG 769DDE327C4B6EB77F4A6DB24C6A9313E62D5368 2027-01-01 1798765327 0 4\n";
    const struct {
        const char *name;
        std::string status;
        const char *reason;
    } cases[] = {
        {"good and valid", good, ""},
        {"nothing said", "", "the upgrade carries no valid signature"},
        {"good but not valid", "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG 4C6A maker\n", "the upgrade carries no valid signature"},
        // gpgv's exit status is 0 for these.
        {"an expired key", "[GNUPG:] NEWSIG\n[GNUPG:] EXPKEYSIG 4C6A maker\n[GNUPG:] VALIDSIG 769D\n",
         "the upgrade is signed by an expired key"},
        {"a revoked key", "[GNUPG:] NEWSIG\n[GNUPG:] REVKEYSIG 4C6A maker\n[GNUPG:] VALIDSIG 769D\n",
         "the upgrade is signed by a revoked key"},
        {"a bad one beside a good one", good + "[GNUPG:] NEWSIG\n[GNUPG:] BADSIG 1234 other\n",
         "the upgrade's signature does not match the archive"},
        {"an unknown key", "[GNUPG:] NEWSIG\n[GNUPG:] ERRSIG 1234 22 8 00 1798765327 9 -\n[GNUPG:] NO_PUBKEY 1234\n",
         "the upgrade is not signed by a key of this cabinet"},
        {"no signature data", "[GNUPG:] NODATA 1\n", "the upgrade's signature cannot be read"},
        {"a status word inside another line", "gpgv: [GNUPG:] GOODSIG\n[GNUPG:] VALIDSIG 769D\n",
         "the upgrade carries no valid signature"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(signature_status_refusal(c.status), c.reason);
    }
}

// The renames of the swap, those whose numbers are in g_failing failing on
// purpose (bit n: the n-th call).
int g_renames = 0;
unsigned g_failing = 0;
int failing_exchange(const char *, const char *)
{
    errno = EINVAL;
    return -1;
}
int counted_rename(const char *from, const char *to)
{
    if ((g_failing >> ++g_renames) & 1u) {
        errno = EIO;
        return -1;
    }
    return rename(from, to);
}

TEST_F(InstallUpgrade, AFailedSwapKeepsTheOldTreeAndSaysWhereItIs)
{
    const struct {
        const char *name;
        unsigned failing; // the renames that fail: 1 the old tree aside, 2 the new in, 3 the old back
        int status;
    } cases[] = {
        {"the old tree cannot be moved aside", 1u << 1, 1},
        {"the new tree cannot be moved in", 1u << 2, 1},
        {"nor the old one back", (1u << 2) | (1u << 3), 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pack();
        g_renames = 0;
        g_failing = c.failing;
        const auto exchange = tree_exchange_for_test;
        tree_exchange_for_test = failing_exchange;
        tree_rename_for_test = counted_rename;
        platform_init();
        const HelperOutcome outcome = install_signed_upgrade();
        tree_exchange_for_test = exchange;
        tree_rename_for_test = rename;
        EXPECT_EQ(outcome.status, c.status) << outcome.reason;
        if (c.status == 1) {
            expect_unchanged();
            continue;
        }
        // Nothing at /opt/tavo any more: the old tree is where the reason says.
        const std::string prefix = "the old program could not be put back: it is kept in ";
        ASSERT_EQ(outcome.reason.compare(0, prefix.size(), prefix), 0) << outcome.reason;
        const std::string kept = outcome.reason.substr(prefix.size());
        const std::string beside = root_.dir() + "/opt/.tavo-upgrade-";
        EXPECT_EQ(kept.compare(0, beside.size(), beside), 0) << kept;
        EXPECT_TRUE(tree_snapshot(kept) == old_) << "the old tree is not kept whole";
        EXPECT_FALSE(root_.exists("/opt/tavo"));
        ASSERT_EQ(rename(kept.c_str(), root_.path("/opt/tavo").c_str()), 0);
        run_program({"sh", "-c", "rm -rf \"$1\"/opt/.tavo-upgrade-*", "sh", root_.dir()});
    }
}

} // namespace

// The upgrade's root helper on staged trees under a test root: a good tree
// is put in place as the installed one, set-id bits and world write gone;
// a tree holding what no installed tree may hold is refused whole, with
// its reason on the standard error and the installed tree byte for byte
// as it was. Each case runs with the staging folder on the installed
// tree's file system (the tree is moved) and, where a tmpfs can be
// mounted, on another one (the tree is copied).
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"
#include "tests/support/upgrade_archives.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kStaged[] = "/var/lib/tavo/upgrade/opt/tavo";

mode_t mode_of(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

class InstallUpgrade : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        root_.write("/opt/tavo/tavo", "old program");
        root_.write("/opt/tavo/lib/libp95d.so.1", "maker's library");
        old_ = tree_snapshot(root_.path("/opt/tavo"));
        mkdir(root_.path("/var/lib").c_str(), 0755);
        mkdir(root_.path("/var/lib/tavo").c_str(), 0755);
        mkdir(root_.path("/var/lib/tavo/upgrade").c_str(), 0700);
        if (GetParam()) {
            staging_fs_ = std::make_unique<Tmpfs>(root_.path("/var/lib/tavo/upgrade"), "16m");
            if (!staging_fs_->mounted())
                GTEST_SKIP() << staging_fs_->why();
            chmod(root_.path("/var/lib/tavo/upgrade").c_str(), 0700);
        }
    }

    // The staged tree of a new program, with whatever a case adds.
    void stage(const std::function<void(const std::string &)> &add = nullptr) const
    {
        root_.write(std::string(kStaged) + "/tavo", "new program");
        root_.write(std::string(kStaged) + "/pict/k.png", "picture");
        const std::string tree = root_.path(kStaged);
        symlink("k.png", (tree + "/pict/key.png").c_str());
        symlink("../tavo", (tree + "/pict/up").c_str());
        symlink("/opt/tavo/tavo", (tree + "/program").c_str());
        chmod((tree + "/tavo").c_str(), 0750);
        if (add)
            add(tree);
    }

    int run_helper(std::string *said, const std::vector<std::string> &args = {}) const
    {
        std::vector<std::string> argv = {INSTALL_UPGRADE_HELPER};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program_output(argv, said, ProgramErrors::captured);
    }

    void expect_clean() const
    {
        EXPECT_EQ(root_.entries("/var/lib/tavo/upgrade"), std::vector<std::string>{});
        EXPECT_EQ(root_.entries("/opt"), std::vector<std::string>{"tavo"});
    }

    TempRoot root_;
    std::unique_ptr<Tmpfs> staging_fs_;
    std::string old_;
};

TEST_P(InstallUpgrade, AGoodTreeTakesTheInstalledOnesPlace)
{
    stage();
    const std::string staged = tree_snapshot(root_.path(kStaged));
    std::string said;
    ASSERT_EQ(run_helper(&said), 0) << said;
    EXPECT_EQ(said, "");
    EXPECT_EQ(tree_snapshot(root_.path("/opt/tavo")), staged);
    expect_clean();
    if (geteuid() == 0) {
        struct stat st;
        ASSERT_EQ(lstat(root_.path("/opt/tavo/pict/k.png").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }
}

TEST_P(InstallUpgrade, SetIdBitsAndWorldWriteDoNotSurvive)
{
    stage([](const std::string &tree) {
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

TEST_P(InstallUpgrade, TheFactoryAccountFilesAreTheInstalledOnes)
{
    // Root copies them over the machine's accounts: a staged tree cannot
    // bring its own, and the upgrade does not lose them.
    root_.write("/opt/tavo/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    root_.write("/opt/tavo/shadow", "root:factory:19000::::::\n");
    chmod(root_.path("/opt/tavo/shadow").c_str(), 0640);
    // Only a real root may give a file to a group of its choosing (not the
    // root of a user namespace, who has no other ids).
    const bool other_group = geteuid() == 0 && chown(root_.path("/opt/tavo/shadow").c_str(), 0, 42) == 0;
    stage([](const std::string &tree) {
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

TEST_P(InstallUpgrade, WhatNoInstalledTreeHoldsIsRefusedWhole)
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
        {"a socket",
         [](const std::string &t) {
             const std::string path = t + "/sock";
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             if (path.size() >= sizeof addr.sun_path)
                 return false;
             path.copy(addr.sun_path, path.size());
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
             if (fd >= 0)
                 close(fd);
             return made;
         },
         "opt/tavo/sock is a socket"},
        {"a link out of the tree", [](const std::string &t) { return symlink("../../etc", (t + "/pict/etc").c_str()) == 0; },
         "opt/tavo/pict/etc links outside /opt/tavo"},
        {"a link that climbs after a name",
         [](const std::string &t) { return symlink("pict/../..", (t + "/up").c_str()) == 0; },
         "opt/tavo/up links outside /opt/tavo"},
        {"an absolute link elsewhere",
         [](const std::string &t) { return symlink("/etc/shadow", (t + "/secrets").c_str()) == 0; },
         "opt/tavo/secrets links outside /opt/tavo"},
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
        {"a file of another user",
         [](const std::string &t) {
             if (geteuid() != 0)
                 return false;
             return chown((t + "/pict/k.png").c_str(), 12345, 12345) == 0;
         },
         "opt/tavo/pict/k.png is not the upgrade's own file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bool made = true;
        stage([&](const std::string &tree) { made = c.add(tree); });
        if (!made) {
            run_program({"rm", "-rf", root_.path("/var/lib/tavo/upgrade/opt")});
            continue;
        }
        std::string said;
        EXPECT_EQ(run_helper(&said), 1);
        EXPECT_EQ(said, std::string(c.reason) + "\n");
        EXPECT_EQ(tree_snapshot(root_.path("/opt/tavo")), old_);
        expect_clean();
    }
}

TEST_P(InstallUpgrade, NothingStagedOrAStagingFolderThatIsALinkChangesNothing)
{
    std::string said;
    EXPECT_EQ(run_helper(&said), 1);
    EXPECT_NE(said.find("no new program"), std::string::npos) << said;
    EXPECT_EQ(tree_snapshot(root_.path("/opt/tavo")), old_);

    // Arguments are not taken: the helper's paths are its own.
    stage();
    EXPECT_EQ(run_helper(&said, {"/etc"}), 2);
    EXPECT_EQ(said, "install-upgrade takes no arguments\n");
    EXPECT_EQ(tree_snapshot(root_.path("/opt/tavo")), old_);
    EXPECT_TRUE(root_.exists(std::string(kStaged) + "/tavo"));
}

TEST(InstallUpgradeStaging, AStagingFolderThatIsALinkIsNotFollowed)
{
    TempRoot root;
    root.write("/opt/tavo/tavo", "old program");
    const std::string old = tree_snapshot(root.path("/opt/tavo"));
    root.write("/elsewhere/opt/tavo/tavo", "new program");
    make_parent_dirs(root.path("/var/lib/tavo/x"));
    ASSERT_EQ(symlink(root.path("/elsewhere").c_str(), root.path("/var/lib/tavo/upgrade").c_str()), 0);
    std::string said;
    EXPECT_EQ(run_program_output({INSTALL_UPGRADE_HELPER}, &said, ProgramErrors::captured), 1);
    EXPECT_NE(said.find("/var/lib/tavo/upgrade"), std::string::npos) << said;
    EXPECT_EQ(tree_snapshot(root.path("/opt/tavo")), old);
    // What the link points at is neither taken nor emptied.
    EXPECT_EQ(root.read("/elsewhere/opt/tavo/tavo"), "new program");
}

INSTANTIATE_TEST_SUITE_P(StagingFileSystem, InstallUpgrade, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Copied" : "Moved"; });

} // namespace

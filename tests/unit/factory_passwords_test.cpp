// The factory login passwords: which accounts get which stored field back
// (only those of the factory files that the machine still has, nothing for
// an account made since), and the root helper restore-passwords under a
// test root: it sets those fields with chpasswd and leaves every other
// account and line as it was, and it refuses factory files that are not
// its owner's alone, saying why, with nothing changed.
#include "platform/system_commands.h"
#include "settings/factory_passwords.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

const char kFactoryPasswd[] = "root:x:0:0:root:/root:/bin/bash\n"
                              "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                              "tavo:x:999:999:imaging cabinet program:/var/lib/tavo:/usr/sbin/nologin\n"
                              "old:x:1001:1001::/home/old:/bin/sh\n";
// The fields cover a real hash (root, old) and the marks * and !, which no password matches. A
// restore has to bring back the marks just as it does the hashes.
const char kFactoryShadow[] = "root:$y$j9T$factory$RootHash:19000:0:99999:7:::\n"
                              "daemon:*:19000:0:99999:7:::\n"
                              "tavo:!:19000::::::\n"
                              "old:$6$old$OldHash:19000:0:99999:7:::\n";

// Joins the accounts in the order given, so one comparison checks order, names and fields. Each
// entry ends with a blank, hence the blank at the end of the first expected text.
std::string names(const std::vector<AccountPassword> &accounts)
{
    std::string text;
    for (const AccountPassword &a : accounts)
        text += a.name + "=" + a.field + " ";
    return text;
}

// An account of the same name with another id is not the factory's: old with 1005 instead of 1001
// is not listed. In the first case root, daemon and tavo are listed, but daemon still has its
// factory field, so two accounts come back.
TEST(FactoryPasswords, OnlyTheFactoryAccountsThatAreStillThere)
{
    const struct {
        const char *name;
        std::string passwd, shadow; // the machine's
        const char *expected;       // NAME=FIELD, in name order
        // Counts the factory accounts found on the machine, changed or not. It tells "nothing
        // changed" (4) from "none of them left" (0), which both give an empty list.
        std::size_t listed;
    } cases[] = {
        {"changed root and tavo, old gone, sshd made since",
         "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
         "tavo:x:999:999::/var/lib/tavo:/usr/sbin/nologin\nsshd:x:101:65534::/run/sshd:/usr/sbin/nologin\n",
         "root:$y$j9T$new$Changed:20000:0:99999:7:::\ndaemon:*:19000:0:99999:7:::\n"
         "tavo:$y$j9T$x$TavoNow:20000::::::\nsshd:!:20000::::::\n",
         "root=$y$j9T$factory$RootHash tavo=! ", 3},
        {"nothing changed", kFactoryPasswd, kFactoryShadow, "", 4},
        {"an account of the same name made again with another id",
         "old:x:1005:1005::/home/old:/bin/sh\n", "old:$6$new$Other:20000:0:99999:7:::\n", "", 0},
        {"an account without a shadow entry gets no hash in passwd",
         "old:x:1001:1001::/home/old:/bin/sh\n", "", "", 0},
        {"none of them left", "sshd:x:101:65534::/run/sshd:/usr/sbin/nologin\n", "sshd:!:20000::::::\n", "", 0},
        {"NIS and broken lines are no accounts",
         "+root:x:0:0::/:/bin/sh\nroot:x:0:0:root\n", "root:changed:1::::::\n", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t listed = 99;
        EXPECT_EQ(names(factory_passwords(kFactoryPasswd, kFactoryShadow, c.passwd, c.shadow, &listed)), c.expected);
        EXPECT_EQ(listed, c.listed);
    }
}

TEST(FactoryPasswords, FieldsWithBlanksOrControlCharactersAreNotTaken)
{
    // A field that would split chpasswd's line or add one.
    const std::string factory_shadow = "root:bad field:19000:0:99999:7:::\nroot2:\x01x:19000:0:99999:7:::\n";
    // The same passwd text serves as the factory's and the machine's, and both current fields
    // differ from the stored ones, so only the characters in the stored fields can keep these
    // accounts out.
    const std::string factory_passwd = "root:x:0:0::/root:/bin/sh\nroot2:x:0:0::/root:/bin/sh\n";
    EXPECT_EQ(names(factory_passwords(factory_passwd, factory_shadow, factory_passwd,
                                      "root:now:1:0:99999:7:::\nroot2:now:1:0:99999:7:::\n")),
              "");
}

TEST(FactoryPasswords, ChpasswdTakesOneLinePerAccount)
{
    EXPECT_EQ(chpasswd_input({{"root", "$y$j9T$a$b"}, {"tavo", "!"}}), "root:$y$j9T$a$b\ntavo:!\n");
}

// Runs the helper as a separate program on files under root_, then compares its exit status, its
// words and the machine's files.
class RestorePasswordsHelper : public ::testing::Test {
protected:
    // The refusal test also calls this between its cases, to bring all four files back to their
    // starting state.
    void SetUp() override
    {
        root_.write("/opt/tavo/passwd", kFactoryPasswd);
        root_.write("/opt/tavo/shadow", kFactoryShadow);
        chmod(root_.path("/opt/tavo/shadow").c_str(), 0640);
        root_.write("/etc/passwd", machine_passwd_);
        root_.write("/etc/shadow", machine_shadow_);
        chmod(root_.path("/etc/shadow").c_str(), 0640);
    }

    // Returns the helper's exit status; the tests expect 0 for success, 1 for a refusal with its
    // reason and 2 for wrong arguments. Error output is captured so that the reason can be
    // compared.
    int run(std::string *said, std::vector<std::string> args = {}) const
    {
        std::vector<std::string> argv = {RESTORE_PASSWORDS_HELPER};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program_output(argv, said, ProgramErrors::captured);
    }

    void expect_unchanged() const
    {
        EXPECT_EQ(root_.read("/etc/passwd"), machine_passwd_);
        EXPECT_EQ(root_.read("/etc/shadow"), machine_shadow_);
    }

    TempRoot root_;
    const std::string machine_passwd_ = "root:x:0:0:root:/root:/bin/bash\n"
                                        "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                                        "tavo:x:999:999:imaging cabinet program:/var/lib/tavo:/usr/sbin/nologin\n"
                                        "sshd:x:101:65534::/run/sshd:/usr/sbin/nologin\n";
    // Against the factory files, root and tavo have new fields, daemon is the same, sshd was added
    // and old is gone. A run therefore has two fields to set and two lines to leave alone.
    const std::string machine_shadow_ = "root:$y$j9T$new$Changed:20000:0:99999:7:::\n"
                                        "daemon:*:19000:0:99999:7:::\n"
                                        "tavo:$y$j9T$x$TavoNow:20000::::::\n"
                                        "sshd:!:20000::::::\n";
};

TEST_F(RestorePasswordsHelper, SetsTheFactoryFieldsAndTouchesNoOtherAccount)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "chpasswd works on a test root only as root (it enters the root with chroot)";
    std::string said;
    ASSERT_EQ(run(&said), 0) << said;
    // Every account stays, in its place; only the two password fields (and
    // the day of their last change, which chpasswd sets) are new.
    EXPECT_EQ(root_.read("/etc/passwd"), machine_passwd_);
    const std::string shadow = root_.read("/etc/shadow");
    // The prefixes of root and tavo stop at the colon after the field, because the day behind it
    // changes. Those of daemon and sshd run through the newline, so their whole lines must be as
    // before.
    const std::vector<std::string> prefixes = {"root:$y$j9T$factory$RootHash:", "daemon:*:19000:0:99999:7:::\n",
                                               "tavo:!:", "sshd:!:20000::::::\n"};
    // Each search starts where the last match ended, so the accounts must also keep their order.
    std::size_t at = 0;
    for (const std::string &p : prefixes) {
        SCOPED_TRACE(p);
        const std::size_t found = shadow.find(p, at);
        ASSERT_NE(found, std::string::npos) << shadow;
        // The match must begin a line; otherwise a longer name that ends in "root" would pass.
        EXPECT_TRUE(found == 0 || shadow[found - 1] == '\n') << shadow;
        at = found + p.size();
    }
    // Still four lines: old, which only the factory files have, must not come back.
    EXPECT_EQ(std::count(shadow.begin(), shadow.end(), '\n'), 4) << shadow;
    struct stat st {};
    ASSERT_EQ(stat(root_.path("/etc/shadow").c_str(), &st), 0);
    // The mode has to survive the rewriting, or the hashes could become readable to other users.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(RestorePasswordsHelper, RefusesFactoryFilesThatAreNotItsOwnersAlone)
{
    const struct {
        const char *name;
        std::function<void(const TempRoot &)> spoil;
        const char *reason;
    } cases[] = {
        {"missing", [](const TempRoot &r) { unlink(r.path("/opt/tavo/shadow").c_str()); },
         "/opt/tavo/shadow cannot be read (No such file or directory)"},
        {"group-writable",
         [](const TempRoot &r) { chmod(r.path("/opt/tavo/shadow").c_str(), 0660); },
         "/opt/tavo/shadow is not the factory's file (owner, mode or links)"},
        {"a link",
         [](const TempRoot &r) {
             // The link leads to a readable passwd file, so being a link is the only thing wrong
             // with it. The expected text is the system's message for ELOOP, which open gives for
             // a link when told not to follow one.
             unlink(r.path("/opt/tavo/passwd").c_str());
             EXPECT_EQ(symlink(r.path("/etc/passwd").c_str(), r.path("/opt/tavo/passwd").c_str()), 0);
         },
         "/opt/tavo/passwd cannot be read (Too many levels of symbolic links)"},
        {"another user's (as root only)",
         [](const TempRoot &r) {
             // Giving a file to another user takes root. Without it the case uses a file that
             // group and others may write, which is refused in the same words.
             if (geteuid() == 0)
                 EXPECT_EQ(chown(r.path("/opt/tavo/shadow").c_str(), 65534, 65534), 0);
             else
                 chmod(r.path("/opt/tavo/shadow").c_str(), 0662);
         },
         "/opt/tavo/shadow is not the factory's file (owner, mode or links)"},
        {"a second link elsewhere",
         [](const TempRoot &r) { EXPECT_EQ(link(r.path("/opt/tavo/shadow").c_str(), r.path("/tmp/kept").c_str()), 0); },
         "/opt/tavo/shadow is not the factory's file (owner, mode or links)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have left a link, another owner or a second name. With these paths
        // gone, SetUp makes new files instead of writing through the old ones; unlink on a path
        // that is not there merely fails.
        for (const char *fixed : {"/opt/tavo/passwd", "/opt/tavo/shadow", "/tmp/kept"})
            unlink(root_.path(fixed).c_str());
        SetUp();
        c.spoil(root_);
        std::string said;
        EXPECT_EQ(run(&said), 1);
        // The whole output is compared, so the reason must be the one line the helper prints.
        EXPECT_EQ(said, std::string(c.reason) + "\n");
        expect_unchanged();
    }
}

TEST_F(RestorePasswordsHelper, NoAccountLeftIsAFailureWithItsReason)
{
    // /etc/shadow keeps its root and tavo lines, so a shadow entry without a passwd line does not
    // count as an account.
    root_.write("/etc/passwd", "sshd:x:101:65534::/run/sshd:/usr/sbin/nologin\n");
    std::string said;
    EXPECT_EQ(run(&said), 1);
    EXPECT_EQ(said, "no account of the factory files is left on this machine\n");
}

TEST_F(RestorePasswordsHelper, TakesNoArguments)
{
    std::string said;
    // The argument names a real file of the machine, and the run must end without touching it.
    EXPECT_EQ(run(&said, {"/etc/shadow"}), 2);
    EXPECT_EQ(said, "restore-passwords takes no arguments\n");
    expect_unchanged();
}

} // namespace

#include "platform/paths.h"
#include "platform/system_commands.h"
#include "shell/pending_update.h"
#include "tests/support/stdout_capture.h"
#include "tests/support/temp_root.h"
#include "tests/support/upgrade_archives.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Paths, FixedPathsAreTakenUnderTheRoot)
{
    // Constructing TempRoot is enough to switch the sandbox on; no platform_init() is needed here.
    TempRoot root;
    EXPECT_TRUE(platform_sandboxed());
    EXPECT_EQ(sys_path("/etc/tavo.conf"), root.dir() + "/etc/tavo.conf");
    EXPECT_EQ(sys_path("/proc/mounts"), root.dir() + "/proc/mounts");
    // Relative paths (the pictures beside the program) stay relative.
    EXPECT_EQ(sys_path("./pict/keyboard/up/keyboard_03.png"), "./pict/keyboard/up/keyboard_03.png");
}

TEST(Paths, WithoutRootEveryPathIsUsedAsWritten)
{
    const char *old = std::getenv("TAVO_ROOT");
    // Copied before unsetenv(), which may invalidate the pointer getenv() returned. From here on
    // the pointer is just compared with null, to tell an unset variable from an empty one.
    std::string saved = old != nullptr ? old : "";
    unsetenv("TAVO_ROOT");
    platform_init();
    EXPECT_FALSE(platform_sandboxed());
    EXPECT_EQ(sys_path("/etc/tavo.conf"), "/etc/tavo.conf");
    EXPECT_EQ(platform_plc_port(), "/dev/ttyS0");
    if (old != nullptr)
        setenv("TAVO_ROOT", saved.c_str(), 1);
    // Takes the restored root up again, so that later tests in this process don't run against the
    // real paths.
    platform_init();
}

TEST(Paths, TrailingSlashOfTheRootIsDropped)
{
    TempRoot root;
    // Two slashes, so dropping a single one would still fail: a root of "/r//" has to give
    // "/r/etc/tavo.conf".
    setenv("TAVO_ROOT", (root.dir() + "//").c_str(), 1);
    platform_init();
    EXPECT_EQ(sys_path("/etc/tavo.conf"), root.dir() + "/etc/tavo.conf");
}

TEST(Paths, PlcPortIsTheRootsUnlessOneIsNamed)
{
    TempRoot root;
    const struct {
        const char *port; // TAVO_PLC_PORT, null when unset
        std::string expected;
    } cases[] = {
        // A development run must not reach the host's serial port.
        {nullptr, root.dir() + "/dev/ttyS0"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"", ""},
    };
    // Unset and empty differ: null falls back to the default device under the root, while ""
    // counts as a named port and comes back empty.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port != nullptr ? c.port : "(unset)");
        if (c.port != nullptr)
            setenv("TAVO_PLC_PORT", c.port, 1);
        else
            unsetenv("TAVO_PLC_PORT");
        platform_init();
        EXPECT_EQ(platform_plc_port(), c.expected);
    }
    // The last case leaves the variable set but empty, which would name an empty port for whatever
    // runs next.
    unsetenv("TAVO_PLC_PORT");
    platform_init();
}

TEST(SystemCommands, HostCommandsAreLoggedNotRun)
{
    TempRoot root;
    const std::string marker = root.path("/ran");
    // Were this run, the marker file would appear.
    EXPECT_EQ(run_host_command("touch '" + marker + "';reboot"), 0);
    EXPECT_FALSE(root.exists("/ran"));
    EXPECT_EQ(root.read(kCommandLogPath), "touch '" + marker + "';reboot\n");

    // A second command shows that the log is appended to, one line a command, and not overwritten.
    run_host_command("/usr/bin/xset -display :0 s 0 0");
    EXPECT_EQ(root.read(kCommandLogPath),
              "touch '" + marker + "';reboot\n/usr/bin/xset -display :0 s 0 0\n");
}

TEST(SystemCommands, ProgramsGetTheirArgumentsUnparsed)
{
    TempRoot root;
    // A name a shell would split and expand stays one argument.
    const std::string odd = root.path("/a b;$(touch x)");
    EXPECT_EQ(run_program({"touch", odd}), 0);
    EXPECT_TRUE(root.exists("/a b;$(touch x)"));
    // An exit status passes through unchanged. -1 lies outside the 0 to 255 a program can exit
    // with, so it marks one that could not be started, an empty argument list included.
    EXPECT_EQ(run_program({"false"}), 1);
    EXPECT_EQ(run_program({"/nonexistent/program"}), -1);
    EXPECT_EQ(run_program({}), -1);
}

TEST(SystemCommands, ProgramOutputIsCapturedWithTheStatus)
{
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::string out;
    };
    const Case cases[] = {
        // Arguments a shell would split, expand or run reach the program as written.
        {{"printf", "%s|", "a;b", "$(x)", "a b", "*"}, 0, "a;b|$(x)|a b|*|"},
        // The status is returned, and standard error is not part of the output.
        {{"sh", "-c", "echo out; echo err >&2; exit 3"}, 3, "out\n"},
        // More than one read's worth.
        {{"head", "-c", "200000", "/dev/zero"}, 0, std::string(200000, '\0')},
        {{"/nonexistent/program"}, -1, ""},
        {{}, -1, ""},
    };
    for (const Case &c : cases) {
        // back() on an empty vector is undefined, hence the separate name for the case without a
        // program.
        SCOPED_TRACE(c.argv.empty() ? "(no program)" : c.argv.back());
        // Filled beforehand so that output appended to old text, or a string left untouched when
        // the start fails, shows up as a mismatch.
        std::string out = "left over";
        EXPECT_EQ(run_program_output(c.argv, &out), c.status);
        // Compared with == and cut to 80 characters, so that a failure doesn't print 200000 zero
        // bytes.
        EXPECT_TRUE(out == c.out) << out.substr(0, 80);
    }
}

TEST(SystemCommands, ProgramErrorsAreDiscardedUnlessShown)
{
    // Zero-filled and read one byte short, because readlink() writes no terminator.
    char ours[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/fd/2", ours, sizeof ours - 1), 0);
    // /proc/self is resolved inside the child, so the program prints where its own standard error
    // leads, and that text arrives through its captured standard output.
    const std::vector<std::string> where_errors_go = {"readlink", "/proc/self/fd/2"};
    std::string out;
    EXPECT_EQ(run_program_output(where_errors_go, &out), 0);
    EXPECT_EQ(out, "/dev/null\n");
    EXPECT_EQ(run_program_output(where_errors_go, &out, ProgramErrors::shown), 0);
    EXPECT_EQ(out, std::string(ours) + "\n");
}

TEST(SystemCommands, BackgroundProgramRunsWhereAndWithWhatItIsGiven)
{
    TempRoot root;
    const std::string output = root.path("/output.txt");
    BackgroundProgram how;
    how.cwd = root.dir();
    // Replaces the whole environment instead of adding to it: HOME expands to nothing, which
    // leaves "this " with its trailing space in the output.
    how.env = std::vector<std::string>{"ONLY=this"};
    how.output = output;
    const pid_t pid = start_program({"sh", "-c", "pwd; echo \"$ONLY $HOME\"; echo err >&2"}, how);
    ASSERT_GT(pid, 0);
    int status = -1;
    bool ended = false;
    // Polls for at most 500 times 20 ms, about 10 s, so a program that hangs fails the test
    // instead of blocking it.
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            usleep(20 * 1000);
    }
    if (!ended) {
        // Killed and then reaped before FAIL() returns from the test, so neither a process nor a
        // zombie is left behind.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Standard output and standard error share the one file, in the order they were written.
    EXPECT_EQ(root.read("/output.txt"), root.dir() + "\nthis \nerr\n");

    EXPECT_EQ(start_program({"/nonexistent/program"}), -1);
    EXPECT_EQ(start_program({}), -1);
}

TEST(SystemCommands, SuperuserCallsAreLoggedWithSecretsMaskedAndRunInTheRoot)
{
    TempRoot root;
    bool ran = false;
    // The closure runs in place of the command, and its return value becomes the status. The final
    // {4} lists the arguments to mask, counted from 0 with the program itself: "s3cret" is number
    // 4. Its mask has eight stars for six letters, so the log doesn't give the length away.
    const int status = run_with_superuser_rights({"/etc/x/set.sh", "lab 2", "it's", "", "s3cret"}, [&] {
        ran = true;
        return 3;
    }, {4});
    EXPECT_TRUE(ran);
    EXPECT_EQ(status, 3);
    // Each argument as a shell would take it back, the secret not at all.
    EXPECT_EQ(root.read(kCommandLogPath), "sudo -n /etc/x/set.sh 'lab 2' 'it'\\''s' '' ********\n");
}

// A root helper must outlive a program that ends while it works: the hang-up
// of the program's process group does not reach it (a session of its own),
// and a reader that is gone does not end it at its next word (a file, not a
// pipe). What it said and its status still come back.
TEST(SystemCommands, ARootHelperRunsInItsOwnSessionAndWritesIntoAFile)
{
    TempRoot root;
    const std::string helper = root.path("/helper");
    root.write("/helper", "#!/bin/sh\n"
                          "if [ -p /dev/stdout ]; then echo pipe; else echo file; fi\n"
                          "read -r pid comm state ppid group session rest < /proc/$$/stat\n"
                          "if [ \"$session\" = \"$$\" ]; then echo own session; else echo our session; fi\n"
                          "echo refused >&2\n"
                          "exit 4\n");
    chmod(helper.c_str(), 0755);
    std::string said = "left over";
    EXPECT_EQ(run_root_helper("/usr/lib/tavo/some-helper", helper, &said), 4);
    EXPECT_EQ(said, "file\nown session\nrefused\n");
    EXPECT_EQ(root.read(kCommandLogPath), "sudo -n /usr/lib/tavo/some-helper\n");
    EXPECT_EQ(run_root_helper("/usr/lib/tavo/some-helper", root.path("/none"), &said), -1);
    EXPECT_EQ(said, "");
}

TEST(SystemCommands, ExtraEnvironmentIsAddedToOurs)
{
    TempRoot root;
    setenv("TAVO_TEST_KEPT", "ours", 1);
    setenv("TAVO_TEST_REPLACED", "ours", 1);
    const std::string out = root.path("/env.txt");
    // After -c and the script, sh takes the next argument as $0, so the output path never becomes
    // part of the script text. The three variables cover one inherited, one overridden and one
    // added.
    EXPECT_EQ(run_program({"/bin/sh", "-c", "echo \"$TAVO_TEST_KEPT $TAVO_TEST_REPLACED $TAVO_TEST_NEW\" > \"$0\"", out},
                          {"TAVO_TEST_REPLACED=given", "TAVO_TEST_NEW=new"}),
              0);
    EXPECT_EQ(root.read("/env.txt"), "ours given new\n");
    unsetenv("TAVO_TEST_KEPT");
    unsetenv("TAVO_TEST_REPLACED");
}

TEST(PendingUpdate, ArchiveIsUnpackedUnderTheRootDeletedAndRebootLogged)
{
    TempRoot root;
    // An archive laid out like the real one: paths relative to the root.
    root.write("/stage/opt/tavo/new-file.txt", "new contents");
    root.write("/stage/etc/extra.conf", "outside opt");
    ASSERT_EQ(run_program({"tar", "-czf", root.path(kPendingUpdatePath), "-C", root.path("/stage"),
                           "opt/tavo/new-file.txt", "etc/extra.conf"}),
              0);
    chmod(root.path(kPendingUpdatePath).c_str(), 0644);
    // As the signed upgrade that brought it left it.
    ASSERT_TRUE(record_pending_update(root.dir()));

    EXPECT_TRUE(apply_pending_update());

    EXPECT_EQ(root.read("/opt/tavo/new-file.txt"), "new contents");
    EXPECT_EQ(root.read("/etc/extra.conf"), "outside opt");
    EXPECT_FALSE(root.exists(kPendingUpdatePath));
    // The root helper as the cabinet runs it, then the reboot.
    EXPECT_EQ(root.read(kCommandLogPath), "sudo -n /usr/lib/tavo/apply-update\nsync;sync;sync;reboot\n");
}

// An archive the helper will not take must neither be rebooted on (it
// would be met again at every start) nor stop the start-up.
TEST(PendingUpdate, ARefusedArchiveIsReportedAndStartUpGoesOnWithoutAReboot)
{
    const struct {
        const char *name;
        const char *kind; // a crafted archive's, or "" for a plain one
        mode_t mode;
        const char *reason; // a part of the reported reason
    } cases[] = {
        {"writable by its group", "", 0664, "may be written by others than"},
        {"a member climbing out", "root-climb", 0644, "\"../evil\" could be written outside"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        const std::string archive = root.path(kPendingUpdatePath);
        root.write("/stage/etc/ok", "x");
        if (*c.kind == '\0')
            ASSERT_EQ(run_program({"tar", "-czf", archive, "-C", root.path("/stage"), "etc/ok"}), 0);
        else
            ASSERT_TRUE(make_crafted_archive(archive, c.kind));
        chmod(archive.c_str(), c.mode);
        ASSERT_TRUE(record_pending_update(root.dir()));
        bool rebooted = true;
        std::string said;
        {
            StdoutCapture out;
            rebooted = apply_pending_update();
            said = out.text();
        }
        EXPECT_FALSE(rebooted);
        EXPECT_EQ(root.read(kCommandLogPath), "sudo -n /usr/lib/tavo/apply-update\n");
        EXPECT_NE(said.find("The update /opt/tavo/updates.tar.gz was not applied: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        // Nothing unpacked, the archive left for the technician.
        EXPECT_TRUE(root.exists(kPendingUpdatePath));
        EXPECT_FALSE(root.exists("/etc/ok"));
        EXPECT_FALSE(root.exists("/evil"));
    }
}

TEST(PendingUpdate, NoArchiveNoReboot)
{
    TempRoot root;
    // Without an archive not even the helper is called, so the log file is never created.
    EXPECT_FALSE(apply_pending_update());
    EXPECT_FALSE(root.exists(kCommandLogPath));
}

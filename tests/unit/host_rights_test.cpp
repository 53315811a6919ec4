// The root commands the program runs on the cabinet against the sudoers
// drop-in the package ships: each one the program makes must be allowed by
// a line of the drop-in, and lines it does not make must not be.
#include "platform/paths.h"
#include "platform/system_commands.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The commands of the drop-in's Cmnd_Alias lines, continuations joined; an
// argument list of "" (no arguments at all) dropped from the pattern.
std::vector<std::string> allowed_commands()
{
    const char *src = std::getenv("TAVO_TEST_SOURCE_DIR");
    std::ifstream in(std::string(src != nullptr ? src : ".") + "/package/sudoers.d/tavo");
    std::string text, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            text += line;
        } else {
            text += line + "\n";
        }
    }
    std::vector<std::string> commands;
    std::istringstream lines(text);
    while (std::getline(lines, line)) {
        if (line.rfind("Cmnd_Alias", 0) != 0)
            continue;
        std::istringstream list(line.substr(line.find('=') + 1));
        std::string command;
        while (std::getline(list, command, ',')) {
            command.erase(0, command.find_first_not_of(" \t"));
            command.erase(command.find_last_not_of(" \t") + 1);
            commands.push_back(command);
        }
    }
    return commands;
}

bool allowed(const std::vector<std::string> &argv)
{
    if (argv.size() < 3 || argv[0] != "sudo" || argv[1] != "-n")
        return false;
    std::string line;
    for (std::size_t i = 2; i < argv.size(); ++i)
        line += (i > 2 ? " " : "") + argv[i];
    for (const std::string &pattern : allowed_commands()) {
        // "" as the only argument: the command with none.
        const std::string none = " \"\"";
        if (pattern.size() > none.size() && pattern.compare(pattern.size() - none.size(), none.size(), none) == 0) {
            if (line == pattern.substr(0, pattern.size() - none.size()))
                return true;
            continue;
        }
        if (fnmatch(pattern.c_str(), line.c_str(), 0) == 0)
            return true;
        // A command named without arguments takes any.
        if (pattern.find(' ') == std::string::npos && line.rfind(pattern + " ", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(HostRights, EveryRootCommandOfTheProgramIsAllowedAndNoOther)
{
    const struct {
        std::vector<std::string> argv; // as the program calls run_host_program
        bool allowed;
    } cases[] = {
        {{"date", "-s", "2025-12-31 09:05:00"}, true},
        {{"hwclock", "-w", "--localtime"}, true},
        {{"ifdown", "eth0"}, true},
        {{"ifup", "eth0"}, true},
        {{"reboot"}, true},
        {{"reboot", "--force"}, false},
        {{"ifdown", "-a"}, false},
        {{"hwclock", "--hctosys"}, false},
    };
    ASSERT_FALSE(allowed_commands().empty());
    for (const auto &c : cases) {
        const std::vector<std::string> cabinet = host_program_argv(c.argv);
        SCOPED_TRACE(command_line_text(cabinet));
        EXPECT_EQ(allowed(cabinet), c.allowed);
    }
}

TEST(HostRights, TheSuperuserCallsAreAllowedAtTheirAbsolutePaths)
{
    // run_with_superuser_rights hands sudo these names; sudo finds them on
    // its own secure path, where they are the drop-in's absolute paths.
    const std::vector<std::vector<std::string>> calls = {
        {"sudo", "-n", "/etc/lighttpd/hash.sh", "XELTA", "XELTA", "6089"},
        {"sudo", "-n", "/usr/lib/tavo/set-interfaces", "192.168.1.20", "255.255.255.0", "192.168.1.1"},
    };
    for (const auto &argv : calls) {
        SCOPED_TRACE(command_line_text(argv));
        EXPECT_TRUE(allowed(argv));
    }
    EXPECT_FALSE(allowed({"sudo", "-n", "/usr/bin/cp", "/tmp/x", "/etc/"}));
    // The factory account files are no longer copied over the machine's.
    EXPECT_FALSE(allowed({"sudo", "-n", "/usr/bin/cp", "/opt/tavo/shadow", "/etc/"}));
    EXPECT_FALSE(allowed({"sudo", "-n", "/usr/bin/cp", "/opt/tavo/passwd", "/etc/"}));
}

TEST(HostRights, TheRootHelpersAreAllowedWithNoArguments)
{
    for (const std::string helper :
         {kUpgradeHelperPath, "/usr/lib/tavo/store-calibration", "/usr/lib/tavo/restore-passwords"}) {
        SCOPED_TRACE(helper);
        EXPECT_TRUE(allowed({"sudo", "-n", helper}));
        EXPECT_FALSE(allowed({"sudo", "-n", helper, "/etc"}));
    }
}

TEST(HostRights, AHelpersReasonComesBackThroughSudo)
{
    // On the cabinet (no root): sudo -n and the helper, its output and
    // status handed back; a stand-in sudo says what the real one would
    // without a rule.
    char dir[] = "/tmp/tavo-sudo-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string stub = std::string(dir) + "/sudo";
    std::ofstream(stub) << "#!/bin/sh\necho \"$*\" > \"$0.args\"\necho 'sudo: a password is required' >&2\nexit 1\n";
    chmod(stub.c_str(), 0755);
    const char *old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "/usr/bin:/bin";
    const char *old_root = std::getenv("TAVO_ROOT");
    const std::string saved_root = old_root != nullptr ? old_root : "";
    unsetenv("TAVO_ROOT");
    setenv("PATH", (std::string(dir) + ":" + saved_path).c_str(), 1);
    platform_init();
    std::string said;
    bool sandbox_ran = false;
    const int status = run_with_superuser_rights_output({kUpgradeHelperPath}, [&] {
        sandbox_ran = true;
        return 0;
    }, &said);
    setenv("PATH", saved_path.c_str(), 1);
    if (old_root != nullptr)
        setenv("TAVO_ROOT", saved_root.c_str(), 1);
    platform_init();
    std::ifstream args(stub + ".args");
    std::string asked;
    std::getline(args, asked);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(said, "sudo: a password is required\n");
    EXPECT_EQ(asked, "-n /usr/lib/tavo/install-upgrade");
    EXPECT_FALSE(sandbox_ran);
    unlink((stub + ".args").c_str());
    unlink(stub.c_str());
    rmdir(dir);
}

// The touch-screen calibration script against stand-ins of its tool: the
// result stored whole where the X server reads it (through the root helper
// store-calibration, the build's own under the test root), or a message
// and a failure when there is nothing to calibrate or the result is not a
// calibration. And the helper alone against what may reach it.
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const char kConf[] = "/etc/X11/xorg.conf.d/99-calibration.conf";

// As the tool writes it.
const char kSection[] = "Section \"InputClass\"\n"
                        "\tIdentifier\t\"calibration\"\n"
                        "\tMatchProduct\t\"eGalax Inc. USB TouchController\"\n"
                        "\tOption\t\"Calibration\"\t\"3951 184 3943 175\"\n"
                        "\tOption\t\"SwapAxes\"\t\"0\"\n"
                        "EndSection\n";

// Without TAVO_TEST_SOURCE_DIR the path is relative, "./sysadmin/TSCali.sh", so the tests then
// find the script only when they are started from the top of the source tree.
std::string script_path()
{
    const char *source = std::getenv("TAVO_TEST_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/sysadmin/TSCali.sh";
}

// Each case gives the script a tool that behaves differently: it lists a device or none, then
// writes a section, writes something else, or fails. The script has to tell these apart by the
// tool's output and status alone.
TEST(CalibrationScript, StoresTheToolsResultOrSaysWhyNot)
{
    const struct {
        const char *name;
        // The body goes under a "#!/bin/sh" line. It answers --list first; in a calibration call
        // the third argument is --output-filename and the fourth the file to write.
        const char *tool; // the stand-in's body; nullptr: no tool
        int status;
        const char *says; // part of what it prints
        bool stored;
    } cases[] = {
        {"a touch screen",
         "[ \"$1\" = --list ] && { echo 'Device \"eGalax\" id=9'; exit 0; }\n"
         "[ \"$3\" = --output-filename ] && printf '%s' \"$SECTION\" > \"$4\"\n",
         0, "Calibration stored", true},
        {"no touch screen", "[ \"$1\" = --list ] && exit 0\nexit 0\n", 1, "No touch screen was found.", false},
        {"calibration broken off",
         "[ \"$1\" = --list ] && { echo 'Device \"eGalax\" id=9'; exit 0; }\nexit 1\n", 1,
         "The calibration was not finished.", false},
        {"no tool", nullptr, 1, "xinput_calibrator is not installed", false},
        {"a result that is no calibration",
         "[ \"$1\" = --list ] && { echo 'Device \"eGalax\" id=9'; exit 0; }\n"
         "[ \"$3\" = --output-filename ] && printf 'Section \"Files\"\\nEndSection\\n' > \"$4\"\n",
         1, "The calibration was not stored: line 1: the calibration section does not start with Section", false},
    };
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The PATH given to the script still holds /usr/bin, so an installed tool would be found
        // there and the "not installed" message could not come up.
        if (c.tool == nullptr && access("/usr/bin/xinput_calibrator", X_OK) == 0)
            continue; // the real tool is installed here
        TempRoot root;
        root.write(kConf, "old calibration\n");
        if (c.tool != nullptr) {
            root.write("/bin-stub/xinput_calibrator", std::string("#!/bin/sh\n") + c.tool);
            chmod(root.path("/bin-stub/xinput_calibrator").c_str(), 0755);
        }
        setenv("PATH", (root.path("/bin-stub") + ":/usr/bin:/bin").c_str(), 1);
        setenv("SECTION", kSection, 1);
        setenv("TAVO_STORE_CALIBRATION", STORE_CALIBRATION_HELPER, 1);
        std::string said;
        const int status = run_program_output({"sh", script_path()}, &said, ProgramErrors::captured);
        // These variables belong to the whole test process, so they are put back right after the
        // run, before the ls below and the next case.
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("SECTION");
        unsetenv("TAVO_STORE_CALIBRATION");
        EXPECT_EQ(status, c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(root.read(kConf), c.stored ? kSection : "old calibration\n");
        // Nothing half-written left beside it.
        std::string listing;
        // With -A the listing includes names that begin with a dot, so a hidden temporary file
        // would show up too.
        run_program_output({"ls", "-A", root.path("/etc/X11/xorg.conf.d")}, &listing);
        EXPECT_EQ(listing, "99-calibration.conf\n");
    }
}

TEST(CalibrationScript, AsTheProgramsUserHandsTheResultToTheHelperThroughSudo)
{
    // On the cabinet: no root, not root's rights; stand-ins of id and sudo
    // record what the script asks for.
    TempRoot scratch;
    const std::string stubs = scratch.path("/bin-stub");
    scratch.write("/bin-stub/xinput_calibrator",
                  "#!/bin/sh\n[ \"$1\" = --list ] && { echo 'Device \"eGalax\" id=9'; exit 0; }\n"
                  "printf '%s' \"$SECTION\" > \"$4\"\n");
    // Prints 1000 whatever it is asked, so the script sees an ordinary user even when the tests
    // run as root.
    scratch.write("/bin-stub/id", "#!/bin/sh\necho 1000\n");
    // "$*" joins the arguments with spaces into one line, and cat saves the whole standard input;
    // both files take their names from RECORD.
    scratch.write("/bin-stub/sudo", "#!/bin/sh\nprintf '%s\\n' \"$*\" > \"$RECORD.args\"\ncat > \"$RECORD.input\"\n");
    for (const char *stub : {"xinput_calibrator", "id", "sudo"})
        chmod((stubs + "/" + stub).c_str(), 0755);
    std::string said;
    // env changes the variables for this child only, so nothing has to be put back. TAVO_ROOT is
    // removed to make the script act as on a real machine, and /elsewhere is a decoy that must not
    // turn up in sudo's arguments.
    const int status =
        run_program_output({"env", "-u", "TAVO_ROOT", "TAVO_STORE_CALIBRATION=/elsewhere",
                            "PATH=" + stubs + ":/usr/bin:/bin", std::string("SECTION=") + kSection,
                            "RECORD=" + scratch.path("/tmp/sudo"), "sh", script_path()},
                           &said, ProgramErrors::captured);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Calibration stored in /etc/X11/xorg.conf.d/99-calibration.conf"), std::string::npos) << said;
    // The fixed helper, whatever the environment names.
    EXPECT_EQ(scratch.read("/tmp/sudo.args"), "-n /usr/lib/tavo/store-calibration\n");
    // The -n checked above keeps sudo from asking for a password, which nobody could type while
    // standard input carries the calibration.
    EXPECT_EQ(scratch.read("/tmp/sudo.input"), kSection);
}

// Shows that the helper accepts a fixed set of lines and does not just look for bad ones: even a
// harmless extra Option is refused. The line numbers in the messages count from 1 over the whole
// input.
TEST(CalibrationHelper, StoresOnlyACalibrationSection)
{
    const std::string good = kSection;
    // The helper must store comments and blank lines as they came, since the file is compared with
    // the input and not with the bare section.
    const std::string commented = "# written by the calibration tool\n\n" + good + "# end\n";
    // The comment line is 5001 characters long and the section after it is valid, so only the
    // length can be the cause of the refusal.
    std::string long_comment = "#";
    long_comment.append(5000, 'x');
    const struct {
        const char *name;
        std::string input;
        const char *refusal; // part of the message; nullptr: stored
    } cases[] = {
        {"the tool's section", good, nullptr},
        {"with comments and blank lines", commented, nullptr},
        {"without SwapAxes",
         "Section \"InputClass\"\n Identifier \"c\"\n MatchProduct \"ELAN Touchscreen\"\n"
         " Option \"Calibration\" \"-10 4095 0 4095\"\nEndSection\n",
         nullptr},
        {"an extra Option line",
         good.substr(0, good.size() - 11) + "\tOption\t\"TransformationMatrix\"\t\"1 0 0 0 1 0 0 0 1\"\nEndSection\n",
         "line 6: not a line of the calibration section"},
        {"a second Calibration", good.substr(0, good.size() - 11) + "\tOption\t\"Calibration\"\t\"1 2 3 4\"\nEndSection\n",
         "line 6: not a line of the calibration section"},
        {"shell text", good + "rm -rf / ; reboot\n", "line 7: not a line of the calibration section"},
        {"shell text in a name",
         "Section \"InputClass\"\n Identifier \"$(reboot)\"\n MatchProduct \"x\"\n"
         " Option \"Calibration\" \"1 2 3 4\"\nEndSection\n",
         "line 2: not a line of the calibration section"},
        {"a quote left open", "Section \"InputClass\n", "line 1: not a line"},
        {"not four numbers",
         "Section \"InputClass\"\n Identifier \"c\"\n MatchProduct \"x\"\n Option \"Calibration\" \"1 2 3\"\nEndSection\n",
         "line 4: not a line"},
        {"SwapAxes neither 0 nor 1", good.substr(0, good.size() - 11).replace(good.find("\"0\""), 3, "\"2\"") + "EndSection\n",
         "line 5: not a line"},
        {"another section after it", good + good, "more than one section"},
        {"an over-long file", long_comment + "\n" + good, "the calibration is too long"},
        {"no EndSection", good.substr(0, good.size() - 11), "has no EndSection"},
        {"no MatchProduct",
         "Section \"InputClass\"\n Identifier \"c\"\n Option \"Calibration\" \"1 2 3 4\"\nEndSection\n",
         "lacks its Identifier, MatchProduct or Calibration"},
        {"a control character", "Section \"InputClass\"\r\n", "not plain text"},
        {"empty input", "", "no calibration was given"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root;
        root.write(kConf, "old calibration\n");
        root.write("/tmp/input", c.input);
        std::string said;
        // The shell gets both paths as "$0" and "$1", so they need no quoting of their own. exec
        // puts the helper in the shell's place, and the status is the helper's own.
        const int status = run_program_output(
            {"sh", "-c", "exec \"$0\" < \"$1\"", STORE_CALIBRATION_HELPER, root.path("/tmp/input")}, &said,
            ProgramErrors::captured);
        std::string listing;
        run_program_output({"ls", "-A", root.path("/etc/X11/xorg.conf.d")}, &listing);
        // Holds for stored and refused input alike: no temporary file may stay beside the
        // configuration.
        EXPECT_EQ(listing, "99-calibration.conf\n");
        if (c.refusal == nullptr) {
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(said, "");
            EXPECT_EQ(root.read(kConf), c.input);
            struct stat st;
            ASSERT_EQ(stat(root.path(kConf).c_str(), &st), 0);
            // The mask drops the file type and keeps the permission bits with setuid, setgid and
            // sticky. Mode 0644 lets the X server read the file whichever user it runs as, and
            // only the owner write it.
            EXPECT_EQ(st.st_mode & 07777, 0644u);
        } else {
            EXPECT_EQ(status, 1);
            // The prefix is 32 characters long with its final space, so this checks that the
            // message begins with it; the reason may stand anywhere after.
            EXPECT_EQ(said.compare(0, 32, "The calibration was not stored: "), 0) << said;
            EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
            EXPECT_EQ(root.read(kConf), "old calibration\n");
        }
    }
}

// The input is valid in both runs, so the first can fail only because of its argument. No old file
// is planted here, and the missing kConf therefore proves that nothing was written.
TEST(CalibrationHelper, MakesTheFolderAndTakesNoArguments)
{
    TempRoot root;
    root.write("/tmp/input", kSection);
    std::string said;
    EXPECT_EQ(run_program_output({"sh", "-c", "exec \"$0\" /etc/passwd < \"$1\"", STORE_CALIBRATION_HELPER,
                                  root.path("/tmp/input")},
                                 &said, ProgramErrors::captured),
              1);
    EXPECT_NE(said.find("takes no arguments"), std::string::npos) << said;
    EXPECT_FALSE(root.exists(kConf));
    // A machine whose X server has no xorg.conf.d yet.
    make_parent_dirs(root.path("/etc/X11/"));
    EXPECT_EQ(run_program_output({"sh", "-c", "exec \"$0\" < \"$1\"", STORE_CALIBRATION_HELPER, root.path("/tmp/input")},
                                 &said, ProgramErrors::captured),
              0)
        << said;
    // Only /etc/X11 was prepared, so the helper must have made xorg.conf.d itself.
    EXPECT_EQ(root.read(kConf), kSection);
}

} // namespace

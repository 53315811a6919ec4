// The touch-screen calibration script against stand-ins of its tool: the
// result stored whole where the X server reads it, or a message and a
// failure when there is nothing to calibrate.
#include "platform/system_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const char kConf[] = "/etc/X11/xorg.conf.d/99-calibration.conf";

std::string script_path()
{
    const char *source = std::getenv("TAVO_TEST_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/sysadmin/TSCali.sh";
}

TEST(CalibrationScript, StoresTheToolsResultOrSaysWhyNot)
{
    const char kSection[] = "Section \"InputClass\"\n\tIdentifier \"calibration\"\nEndSection\n";
    const struct {
        const char *name;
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
    };
    const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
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
        std::string said;
        const int status = run_program_output({"sh", script_path()}, &said, ProgramErrors::captured);
        setenv("PATH", old_path.c_str(), 1);
        unsetenv("SECTION");
        EXPECT_EQ(status, c.status) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(root.read(kConf), c.stored ? kSection : "old calibration\n");
        // Nothing half-written left beside it.
        std::string listing;
        run_program_output({"ls", "-A", root.path("/etc/X11/xorg.conf.d")}, &listing);
        EXPECT_EQ(listing, "99-calibration.conf\n");
    }
}

} // namespace

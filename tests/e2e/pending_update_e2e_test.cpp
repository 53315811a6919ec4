// The real program's start with an update archive its root helper refuses
// (the build's own helper under the root): the refusal must not become a
// reboot, which would meet the same archive at every start; the program
// comes up as without one and closes as always.
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kExitTimeoutMs = 2000;

} // namespace

TEST(PendingUpdateE2E, ARefusedUpdateNeitherRebootsNorStopsTheStart)
{
    TempRoot root;
    root.write("/etc/tavo.conf", "");
    // Writable by the group: whoever else may write it could have chosen
    // what root unpacks.
    root.write("/stage/etc/from-update.conf", "update");
    const std::string archive = root.path(kPendingUpdatePath);
    ASSERT_EQ(run_program({"tar", "-czf", archive, "-C", root.path("/stage"), "etc"}), 0);
    ASSERT_EQ(chmod(archive.c_str(), 0664), 0);

    XSession x;
    TavoProcess tavo(root.dir());
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";

    // The helper was asked, as on the cabinet, and nothing else of the
    // update happened: no reboot, nothing unpacked, the archive kept.
    EXPECT_EQ(root.read(kCommandLogPath).find("sudo -n /usr/lib/tavo/apply-update\n"), 0u)
        << root.read(kCommandLogPath);
    EXPECT_EQ(root.read(kCommandLogPath).find("reboot"), std::string::npos) << root.read(kCommandLogPath);
    EXPECT_FALSE(root.exists("/etc/from-update.conf"));
    EXPECT_TRUE(root.exists(kPendingUpdatePath));

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(kExitTimeoutMs), 0);
}

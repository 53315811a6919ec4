// The real program's System Upgrade: from the System window, the question,
// the access code typed on the text entry window, the USB disk's archive,
// the last question, then the build's own root helper. An archive signed by
// the root's keyring replaces /opt/tavo and the reboot is asked for; an
// unsigned one is refused with the helper's reason in the red message, the
// tree as it was and no reboot. The close during a long upgrade ends the
// program at once and leaves one whole tree in place.
#include "platform/system_commands.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/text_entry.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"
#include "tests/support/upgrade_archives.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kWindowTimeoutMs = 10000;
constexpr int kUpgradeTimeoutMs = 30000;
// An upper bound: the program ends within a second of the close.
constexpr int kExitTimeoutMs = 2000;
// Zeros enough that each of the two unpacks (the program's check, the
// helper's own) takes seconds.
constexpr unsigned long long kLongUnpackBytes = 768ULL << 20;

const char kPasswordTitle[] = "<span font_desc=\"Sans 14\" foreground=\"green\">Input password</span>";
const char kRestoreQuestion[] =
    "<span foreground=\"white\">Do you want to upgrade from USB disk?\\nThis action may be crash the whole system. "
    "Please pay attention to it!\\nAfter restoring, system will reboot automatically.</span>";

class UpgradeE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.write("/etc/tavo.conf", "");
        root_.write("/opt/tavo/tavo", "old program");
        chmod(root_.path("/opt/tavo/tavo").c_str(), 0755);
        old_ = tree_snapshot(root_.path("/opt/tavo"));
        ASSERT_TRUE(install_test_keyring(root_.dir()));
        root_.write("/proc/mounts", "/dev/sdb1 /usbdisk vfat rw 0 0\n");
        ASSERT_EQ(run_program({"mkdir", "-p", root_.path("/usbdisk")}), 0);
    }

    void start()
    {
        tavo_ = std::make_unique<TavoProcess>(root_.dir(),
                                              with_dialog_probe(TAVO_DIALOG_PROBE_PATH, probe_log(), {"P95D_ABSENT=1"}));
        main_ = x_.wait_for_main_window(kStartTimeoutMs);
        ASSERT_NE(main_, 0u);
    }

    std::string archive() const { return root_.path("/usbdisk/~tavo.cfg"); }
    // The command log from the upgrade's helper on (the screen saver's
    // line at the start comes before).
    std::string upgrade_log() const
    {
        const std::string log = root_.read(kCommandLogPath);
        const std::string::size_type at = log.find("sudo -n /usr/lib/tavo/install-upgrade\n");
        return at == std::string::npos ? "(no upgrade helper in) " + log : log.substr(at);
    }
    std::string probe_log() const { return root_.path("/dialogs.log"); }

    ProbedDialog wait_dialog(const std::string &button, const std::string &markup = "",
                             int timeout_ms = kWindowTimeoutMs)
    {
        ProbedDialog found;
        EXPECT_TRUE(wait_for_probed_dialog(
            probe_log(), seen_,
            [&](const ProbedDialog &d) { return d.button(button) != nullptr && (markup.empty() || d.says(markup)); },
            found, timeout_ms))
            << "no dialog with " << button << " " << markup << "\n"
            << root_.read("/dialogs.log");
        seen_ = dialogs_logged(probe_log());
        return found;
    }

    void click(const ProbedDialog &dialog, const std::string &button) const
    {
        const ProbedDialog::Button *b = dialog.button(button);
        ASSERT_NE(b, nullptr) << button;
        x_.click(b->area.middle_x(), b->area.middle_y());
    }

    // System, System Upgrade, Yes, the code typed, Apply, Yes to the last
    // question.
    void upgrade()
    {
        x_.click(kSystemX, kSystemY);
        system_ = wait_dialog("System\\nUpgrade");
        ASSERT_NO_FATAL_FAILURE(click(system_, "System\\nUpgrade"));
        const ProbedDialog question = wait_dialog("gtk-yes");
        ASSERT_NO_FATAL_FAILURE(click(question, "gtk-yes"));
        const ProbedDialog password = wait_dialog("gtk-apply");
        ASSERT_EQ(password.entries.size(), 1u) << root_.read("/dialogs.log");
        ASSERT_EQ(type_in_text_entry(x_, probe_log(), password.entries[0].area, kPasswordTitle,
                                     TAVO_UPGRADE_CODE_TEXT, kWindowTimeoutMs),
                  "");
        seen_ = dialogs_logged(probe_log());
        ASSERT_NO_FATAL_FAILURE(click(password, "gtk-apply"));
        const ProbedDialog restore = wait_dialog("gtk-yes", kRestoreQuestion);
        ASSERT_NO_FATAL_FAILURE(click(restore, "gtk-yes"));
    }

    void finish()
    {
        ASSERT_NO_FATAL_FAILURE(click(system_, "gtk-close"));
        x_.send_delete(main_);
        EXPECT_EQ(tavo_->wait_exit(5000), 0);
    }

    TempRoot root_;
    XSession x_;
    std::unique_ptr<TavoProcess> tavo_;
    Window main_ = 0;
    size_t seen_ = 0;
    ProbedDialog system_;
    std::string old_;
};

TEST_F(UpgradeE2E, ASignedArchiveReplacesTheTreeAndTheMachineReboots)
{
    ASSERT_TRUE(make_upgrade_with_script(archive()));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(upgrade());
    EXPECT_TRUE(eventually([&] { return root_.read(kCommandLogPath).find("reboot\n") != std::string::npos; },
                           kUpgradeTimeoutMs))
        << root_.read(kCommandLogPath);
    EXPECT_EQ(upgrade_log(), "sudo -n /usr/lib/tavo/install-upgrade\nreboot\n");
    EXPECT_NE(root_.read("/opt/tavo/tavo"), "old program");
    EXPECT_TRUE(root_.exists("/opt/tavo/TSCali.sh"));
    finish();
}

TEST_F(UpgradeE2E, AnUnsignedArchiveIsRefusedAndTheMessageSaysWhy)
{
    ASSERT_TRUE(make_upgrade_with_script(archive()));
    unlink((archive() + ".sig").c_str());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(upgrade());
    // The probe writes a line break as \n.
    const ProbedDialog refused = wait_dialog("gtk-ok",
                                             "<span foreground=\"white\">The new program could not be put in place !\\n"
                                             "the upgrade is not signed: no /usbdisk/~tavo.cfg.sig\\n"
                                             "The software was not changed.</span>",
                                             kUpgradeTimeoutMs);
    EXPECT_TRUE(tree_snapshot(root_.path("/opt/tavo")) == old_) << "the tree changed";
    EXPECT_EQ(upgrade_log(), "sudo -n /usr/lib/tavo/install-upgrade\n");
    ASSERT_NO_FATAL_FAILURE(click(refused, "gtk-ok"));
    finish();
}

namespace {

std::vector<std::string> folder_names(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

off_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

} // namespace

// The close while the program itself unpacks the archive to check it: the
// program ends at once, the helper is never started, the tree is the old
// one; the next start clears what the check left.
TEST_F(UpgradeE2E, TheCloseDuringTheProgramsUnpackEndsItAndKeepsTheOldTree)
{
    ASSERT_TRUE(make_zeros_upgrade(archive(), kLongUnpackBytes));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(upgrade());
    const std::string unpacking = root_.path("/var/lib/tavo/upgrade/archive.tar");
    ASSERT_TRUE(eventually([&] { return file_size(unpacking) > 0; }, kWindowTimeoutMs));
    x_.send_delete(main_);
    EXPECT_EQ(tavo_->wait_exit(kExitTimeoutMs), 0) << "the close did not end the program";
    EXPECT_LT(file_size(unpacking), off_t(kLongUnpackBytes)) << "the unpack ended before the close";
    EXPECT_TRUE(tree_snapshot(root_.path("/opt/tavo")) == old_) << "the tree changed";
    EXPECT_EQ(upgrade_log(), "(no upgrade helper in) " + root_.read(kCommandLogPath));

    // What the check left behind goes at the next start.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(folder_names(root_.path("/var/lib/tavo/upgrade")), std::vector<std::string>{});
    x_.send_delete(main_);
    EXPECT_EQ(tavo_->wait_exit(kExitTimeoutMs), 0);
}

// The close while the root helper installs: the program ends at once and
// the helper, left to itself, puts the new tree in place whole; at every
// look in between /opt/tavo is one whole tree or the other.
TEST_F(UpgradeE2E, TheCloseDuringTheHelpersRunEndsTheProgramAndTheHelperFinishes)
{
    ASSERT_TRUE(make_zeros_upgrade(archive(), kLongUnpackBytes));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(upgrade());
    // The helper at work: its copy of the archive in its own folder.
    ASSERT_TRUE(eventually([&] { return !folder_names(root_.path("/var/lib/tavo-upgrade")).empty(); },
                           kUpgradeTimeoutMs))
        << upgrade_log();
    x_.send_delete(main_);
    EXPECT_EQ(tavo_->wait_exit(kExitTimeoutMs), 0) << "the close did not end the program";

    std::string seen_half;
    const bool finished = eventually(
        [&] {
            const std::string program = root_.read("/opt/tavo/tavo");
            if (program != "old program" && program != "new program")
                seen_half = "/opt/tavo/tavo held \"" + program + "\"";
            return program == "new program" && folder_names(root_.path("/opt")) == std::vector<std::string>{"tavo"};
        },
        kUpgradeTimeoutMs);
    EXPECT_TRUE(finished) << "the helper did not finish: /opt holds " << folder_names(root_.path("/opt")).size()
                          << " entries";
    EXPECT_EQ(seen_half, "");
    EXPECT_EQ(file_size(root_.path("/opt/tavo/zeros")), off_t(kLongUnpackBytes));
    // The program, gone, asked for no reboot.
    EXPECT_EQ(upgrade_log(), "sudo -n /usr/lib/tavo/install-upgrade\n");
}

} // namespace

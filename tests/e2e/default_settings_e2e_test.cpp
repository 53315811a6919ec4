// The Default Settings window's two account actions on the real program,
// by touch: "SSH password default" asks first and shows what it did (root's
// changed password back from the factory copy, an account made since left
// alone), and Save says when the script refused the web login of a
// hand-edited settings file.
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kWindowTimeoutMs = 10000;

// A settings file with every value at its factory default but the user
// name on line 13.
std::string settings_file(const std::string &login_line)
{
    return "1,0,1\n1,0\n0,0.010,0.010\n0,0,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n0,50\n" + login_line +
           "\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";
}

class DefaultSettingsE2E : public ::testing::Test {
protected:
    void start(const std::string &settings)
    {
        root_.write("/etc/tavo.conf", settings);
        tavo_ = std::make_unique<TavoProcess>(
            root_.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root_.path("/dialogs.log"), {"P95D_ABSENT=1"}));
        main_ = x_.wait_for_main_window(kStartTimeoutMs);
        ASSERT_NE(main_, 0u);
    }

    void TearDown() override
    {
        if (tavo_ != nullptr && main_ != 0) {
            x_.send_delete(main_);
            EXPECT_EQ(tavo_->wait_exit(5000), 0);
        }
    }

    // The first dialog logged since the last wait with this button (and this
    // markup, when given).
    ProbedDialog wait_dialog(const std::string &button, const std::string &markup = "")
    {
        ProbedDialog found;
        EXPECT_TRUE(wait_for_probed_dialog(
            root_.path("/dialogs.log"), seen_,
            [&](const ProbedDialog &d) { return d.button(button) != nullptr && (markup.empty() || d.says(markup)); },
            found, kWindowTimeoutMs))
            << "no dialog with " << button << " " << markup << "\n"
            << root_.read("/dialogs.log");
        seen_ = dialogs_logged(root_.path("/dialogs.log"));
        return found;
    }

    void touch(const ProbedDialog &d, const std::string &button)
    {
        const ProbedDialog::Button *b = d.button(button);
        ASSERT_NE(b, nullptr) << button;
        x_.click(b->area.middle_x(), b->area.middle_y());
    }

    // System, then Default Settings: the settings window.
    ProbedDialog open_settings()
    {
        x_.click(kSystemX, kSystemY);
        system_ = wait_dialog("Default\\nSettings");
        touch(system_, "Default\\nSettings");
        return wait_dialog("SSH password default");
    }

    void close_system_window() { touch(system_, "gtk-close"); }

    TempRoot root_;
    XSession x_;
    std::unique_ptr<TavoProcess> tavo_;
    Window main_ = 0;
    size_t seen_ = 0;
    ProbedDialog system_;
};

TEST_F(DefaultSettingsE2E, SshPasswordDefaultAsksThenRestoresOnlyThePasswords)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "chpasswd works on a test root only as root (it enters the root with chroot)";
    root_.write("/opt/tavo/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    root_.write("/opt/tavo/shadow", "root:$y$j9T$f$Factory:19000:0:99999:7:::\n");
    root_.write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nsshd:x:101:65534::/run/sshd:/usr/sbin/nologin\n");
    root_.write("/etc/shadow", "root:$y$j9T$c$Changed:20000:0:99999:7:::\nsshd:!:20000::::::\n");
    ASSERT_NO_FATAL_FAILURE(start(settings_file("XELTA,6089,")));

    const ProbedDialog settings = open_settings();
    ASSERT_NO_FATAL_FAILURE(touch(settings, "SSH password default"));
    const ProbedDialog question =
        wait_dialog("gtk-yes", "<span foreground=\"white\">Restore the factory login passwords?</span>");
    ASSERT_NE(question.button("gtk-no"), nullptr);
    // Nothing is changed before the answer.
    EXPECT_EQ(root_.read("/etc/shadow"), "root:$y$j9T$c$Changed:20000:0:99999:7:::\nsshd:!:20000::::::\n");
    ASSERT_NO_FATAL_FAILURE(touch(question, "gtk-yes"));
    const ProbedDialog done =
        wait_dialog("gtk-ok", "<span foreground=\"white\">The factory login passwords were restored.</span>");
    const std::string shadow = root_.read("/etc/shadow");
    EXPECT_EQ(shadow.rfind("root:$y$j9T$f$Factory:", 0), 0u) << shadow;
    EXPECT_NE(shadow.find("\nsshd:!:20000::::::\n"), std::string::npos) << shadow;
    EXPECT_EQ(root_.read("/etc/passwd"),
              "root:x:0:0:root:/root:/bin/sh\nsshd:x:101:65534::/run/sshd:/usr/sbin/nologin\n");
    ASSERT_NO_FATAL_FAILURE(touch(done, "gtk-ok"));
    ASSERT_NO_FATAL_FAILURE(close_system_window());
}

TEST_F(DefaultSettingsE2E, SaveSaysTheWebLoginWasNotChangedForARefusedUserName)
{
    root_.write("/etc/lighttpd/tavo.htdigest", "XELTA:XELTA:0123456789abcdef0123456789abcdef\n");
    ASSERT_NO_FATAL_FAILURE(start(settings_file("LAB:2,6089,")));

    const ProbedDialog settings = open_settings();
    ASSERT_NO_FATAL_FAILURE(touch(settings, "gtk-save"));
    const ProbedDialog told = wait_dialog("gtk-ok", "<span foreground=\"white\">The web login was not changed.\\n"
                                                    "hash.sh: the user name holds a colon</span>");
    EXPECT_EQ(root_.read("/etc/lighttpd/tavo.htdigest"), "XELTA:XELTA:0123456789abcdef0123456789abcdef\n");
    ASSERT_NO_FATAL_FAILURE(touch(told, "gtk-ok"));
    ASSERT_NO_FATAL_FAILURE(close_system_window());
}

} // namespace

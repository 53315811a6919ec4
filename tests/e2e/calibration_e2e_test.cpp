// The real program's Touch Screen Calibration: from the System window, the
// question, the access code typed on the keypad, then the project's own
// TSCali.sh with a stand-in calibration tool on PATH, handing the result
// to the build's root helper. A calibration section is stored where the X
// server reads it, with no message; anything else is refused by the helper,
// the old file stays and the red message says why.
#include "platform/system_commands.h"
#include "tests/e2e/keypad_typing.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kWindowTimeoutMs = 10000;

const char kConf[] = "/etc/X11/xorg.conf.d/99-calibration.conf";
const char kSection[] = "Section \"InputClass\"\n"
                        "\tIdentifier\t\"calibration\"\n"
                        "\tMatchProduct\t\"eGalax Inc. USB TouchController\"\n"
                        "\tOption\t\"Calibration\"\t\"3951 184 3943 175\"\n"
                        "\tOption\t\"SwapAxes\"\t\"1\"\n"
                        "EndSection\n";

class CalibrationE2E : public ::testing::Test {
protected:
    // The program with the real script in the root's /opt/tavo and a tool
    // that writes `result` as its calibration (or, when given, this tool).
    void start(const std::string &result, const std::string &tool = "")
    {
        root_.write("/etc/tavo.conf", "");
        root_.write(kConf, "old calibration\n");
        const char *source = std::getenv("TAVO_TEST_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(run_program({"install", "-m", "0755", std::string(source) + "/sysadmin/TSCali.sh",
                               root_.path("/opt/tavo/TSCali.sh")}),
                  0);
        root_.write("/tmp/result", result);
        root_.write("/bin-stub/xinput_calibrator",
                    "#!/bin/sh\n[ \"$1\" = --list ] && { echo 'Device \"eGalax\" id=9'; exit 0; }\n"
                    "[ \"$3\" = --output-filename ] && cat '" +
                        root_.path("/tmp/result") + "' > \"$4\"\n");
        if (!tool.empty())
            root_.write("/bin-stub/xinput_calibrator", tool);
        chmod(root_.path("/bin-stub/xinput_calibrator").c_str(), 0755);
        const char *path = std::getenv("PATH");
        tavo_ = std::make_unique<TavoProcess>(
            root_.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, probe_log(),
                                           {"P95D_ABSENT=1", "TAVO_STORE_CALIBRATION=" STORE_CALIBRATION_HELPER,
                                            "PATH=" + root_.path("/bin-stub") + ":" + (path ? path : "/usr/bin:/bin")}));
        main_ = x_.wait_for_main_window(kStartTimeoutMs);
        ASSERT_NE(main_, 0u);
    }

    std::string probe_log() const { return root_.path("/dialogs.log"); }

    // A dialog logged after the last one waited for, with this button and,
    // when given, this markup.
    bool find_dialog(const std::string &button, const std::string &markup, ProbedDialog &found,
                     int timeout_ms) const
    {
        return wait_for_probed_dialog(
            probe_log(), seen_,
            [&](const ProbedDialog &d) { return d.button(button) != nullptr && (markup.empty() || d.says(markup)); },
            found, timeout_ms);
    }

    ProbedDialog wait_dialog(const std::string &button, const std::string &markup = "")
    {
        ProbedDialog found;
        EXPECT_TRUE(find_dialog(button, markup, found, kWindowTimeoutMs))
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

    // The entry lies wholly inside the small window that shows it, its
    // border included.
    void expect_inside_its_window(const ProbedArea &entry) const
    {
        bool found = false;
        for (Window w : x_.viewable_toplevels()) {
            int wx = 0, wy = 0, ww = 0, wh = 0;
            if (w == main_ || !x_.window_geometry(w, wx, wy, ww, wh) || ww > 400)
                continue;
            if (entry.middle_x() < wx || entry.middle_x() >= wx + ww || entry.middle_y() < wy || entry.middle_y() >= wy + wh)
                continue;
            found = true;
            EXPECT_GE(entry.x, wx);
            EXPECT_LE(entry.x + entry.width, wx + ww) << "the entry is cut at its window's right edge";
        }
        EXPECT_TRUE(found) << "no window around the entry";
    }

    // The access code on the keypad the entry opens, then Apply.
    void type_code(const ProbedDialog &password, const std::string &code)
    {
        ASSERT_EQ(password.entries.size(), 1u) << root_.read("/dialogs.log");
        const ProbedArea &entry = password.entries[0].area;
        expect_inside_its_window(entry);
        ASSERT_EQ(type_on_keypad(x_, entry.middle_x(), entry.middle_y(), code, kWindowTimeoutMs), "");
        click(password, "gtk-apply");
    }

    // System, Touch Screen Calibration, Yes, the code.
    void calibrate()
    {
        x_.click(kSystemX, kSystemY);
        system_ = wait_dialog("Touch Screen\\nCalibration");
        ASSERT_NO_FATAL_FAILURE(click(system_, "Touch Screen\\nCalibration"));
        const ProbedDialog question = wait_dialog("gtk-yes");
        ASSERT_NO_FATAL_FAILURE(click(question, "gtk-yes"));
        const ProbedDialog password = wait_dialog("gtk-apply");
        ASSERT_NO_FATAL_FAILURE(type_code(password, TAVO_CALIBRATION_CODE_TEXT));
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
};

// The close while the tool waits for the operator's touches ends the
// program at once; the old calibration stays.
TEST_F(CalibrationE2E, TheCloseWhileTheToolWaitsEndsTheProgram)
{
    const std::string waiting = root_.path("/tmp/waiting");
    ASSERT_NO_FATAL_FAILURE(start(kSection, "#!/bin/sh\n[ \"$1\" = --list ] && { echo 'Device \"eGalax\" id=9'; exit 0; }\n"
                                            "echo $$ > '" + waiting + "'\nexec sleep 60\n"));
    ASSERT_NO_FATAL_FAILURE(calibrate());
    ASSERT_TRUE(eventually([&] { return !root_.read("/tmp/waiting").empty(); }, kWindowTimeoutMs));
    x_.send_delete(main_);
    EXPECT_EQ(tavo_->wait_exit(2000), 0) << "the close did not end the program";
    EXPECT_EQ(root_.read(kConf), "old calibration\n");
    // The session would have ended the tool; here the test does.
    kill(std::stoi(root_.read("/tmp/waiting")), SIGTERM);
}

TEST_F(CalibrationE2E, TheToolsSectionIsStoredThroughTheHelper)
{
    ASSERT_NO_FATAL_FAILURE(start(kSection));
    ASSERT_NO_FATAL_FAILURE(calibrate());
    EXPECT_TRUE(eventually([&] { return root_.read(kConf) == kSection; }, kWindowTimeoutMs)) << root_.read(kConf);
    struct stat st;
    ASSERT_EQ(stat(root_.path(kConf).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // No red message: the System window is the last dialog shown.
    ProbedDialog none;
    EXPECT_FALSE(find_dialog("gtk-ok", "", none, 0)) << root_.read("/dialogs.log");
    finish();
}

TEST_F(CalibrationE2E, AResultThatIsNoCalibrationIsRefusedAndSaysWhy)
{
    ASSERT_NO_FATAL_FAILURE(start(std::string(kSection) + "Section \"Device\"\nEndSection\n"));
    ASSERT_NO_FATAL_FAILURE(calibrate());
    // The helper's line as the program shows it (the probe writes a line
    // break as \n).
    const ProbedDialog refused = wait_dialog("gtk-ok", "<span foreground=\"white\">Touch screen is not calibrated:\\n"
                                                       "The calibration was not stored: line 7: more than one "
                                                       "section.</span>");
    EXPECT_EQ(root_.read(kConf), "old calibration\n");
    ASSERT_NO_FATAL_FAILURE(click(refused, "gtk-ok"));
    finish();
}

} // namespace

// The real program's save window against hostile names, with real input: a
// settings-file title and a typed name that climb out of the image store
// ("../../../"), and the longest name, whose replace question and failure
// warning must keep their buttons on the 800 x 600 screen. The dialogs are
// read by the dialog probe (dialog_probe.cpp) loaded into the program.
//
// A touch of Capture opens the save flow on a still of the live frame.
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/save_window.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kDialogTimeoutMs = 15000;
constexpr int kScreenWidth = 800, kScreenHeight = 600;

// Single capture, TIFF at 16 bit, the title stamped and on (lines 14 and
// 15), the title itself on line 16.
std::string settings_with_title(const std::string &title)
{
    return "0,1,1\n0,1\n0,0.060,0.060\n0,0,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\nXELTA,6089,\n1\n1\n" +
           title + ",\n1\n1,1,1\n0\n";
}

const char kRejectedMarkup[] = "<span foreground=\"white\">Unaccept this special character.</span>";

// The markup as the probe writes it: on one line.
std::string probe_form(const std::string &markup)
{
    std::string out;
    for (char c : markup)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

class SaveRun {
public:
    explicit SaveRun(const std::string &settings)
    {
        root_.write("/etc/tavo.conf", settings);
    }

    TempRoot &root() { return root_; }
    const XSession &x() const { return x_; }

    // Starts the program, answers the preview with Save and finds the save
    // window at (0, 1).
    void open_save_window()
    {
        tavo_.reset(new TavoProcess(root_.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, log_path(), {"P95D_ABSENT=1"})));
        main_ = x_.wait_for_toplevel(kScreenWidth, kScreenHeight, kStartTimeoutMs);
        ASSERT_NE(main_, 0u);
        // A capture takes the live frame: once the drawn camera area moves,
        // frames are coming.
        ASSERT_TRUE(x_.wait_until_moving(kCameraArea, kStartTimeoutMs)) << "no live picture";
        Area area{};
        ASSERT_EQ(capture_to_save_window(x_, main_, kStartTimeoutMs, kDialogTimeoutMs, window_, area), "");
        save_ = std::make_unique<SaveWindowTouches>(x_, area);
        ASSERT_TRUE(save_->fits()) << "the save window is " << area.width << " wide";
    }

    void touch(Spot s) { save_->touch(s); }

    // Typed on a physical keyboard into the name entry, after a touch on it.
    void type_keys(const std::vector<std::string> &steps)
    {
        touch(kSaveNameEntry);
        for (const std::string &step : steps) {
            std::vector<std::string> args = {"windowfocus", std::to_string(window_)};
            if (step.rfind("key:", 0) == 0) {
                args.push_back("key");
                args.push_back(step.substr(4));
            } else {
                args.push_back("type");
                args.push_back("--delay");
                args.push_back("5");
                args.push_back("--");
                args.push_back(step);
            }
            ASSERT_TRUE(xdotool(args)) << step;
        }
        // The typed name shows.
        x_.settled_screenshot(x_.window_area(window_));
    }

    // The first dialog the probe logged that matches.
    bool wait_for_dialog(const DialogTest &matches, ProbedDialog &found)
    {
        return wait_for_probed_dialog(log_path(), 0, matches, found, kDialogTimeoutMs);
    }
    bool wait_for_dialog(const std::string &markup, ProbedDialog &found)
    {
        return wait_for_dialog([&](const ProbedDialog &d) { return d.says(probe_form(markup)); }, found);
    }

    // The shown top-level that is neither the main window nor the save window.
    Window message_window() const
    {
        for (Window w : x_.viewable_toplevels())
            if (w != main_ && w != window_)
                return w;
        return 0;
    }

    bool save_window_shown() const
    {
        for (Window w : x_.viewable_toplevels())
            if (w == window_)
                return true;
        return false;
    }

    void press_button(const ProbedDialog::Button &b) { x_.click(b.area.middle_x(), b.area.middle_y()); }

    // Cancel, then the program's close: 0 within a generous bound.
    void cancel_and_close()
    {
        touch(kSaveCancel);
        EXPECT_TRUE(eventually([&] { return !save_window_shown(); }, kDialogTimeoutMs)) << "Cancel left the window";
        close();
    }

    // The program's close: 0 within a generous bound.
    void close()
    {
        x_.send_delete(main_);
        EXPECT_EQ(tavo_->wait_exit(5000), 0);
    }

    std::string dialogs() const { return root_.read("/dialogs.log"); }

private:
    std::string log_path() const { return root_.path("/dialogs.log"); }

    TempRoot root_;
    XSession x_;
    std::unique_ptr<TavoProcess> tavo_;
    Window main_ = 0, window_ = 0;
    std::unique_ptr<SaveWindowTouches> save_;
};

// The dialog's window and every button of it on the screen.
void expect_on_screen(const XSession &x, Window dialog, const ProbedDialog &probed)
{
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(x.window_geometry(dialog, wx, wy, ww, wh));
    EXPECT_GE(wx, 0);
    EXPECT_GE(wy, 0);
    EXPECT_LE(wx + ww, kScreenWidth) << "the dialog is " << ww << " wide";
    EXPECT_LE(wy + wh, kScreenHeight) << "the dialog is " << wh << " high";
    EXPECT_FALSE(probed.buttons.empty());
    for (const ProbedDialog::Button &b : probed.buttons) {
        EXPECT_GE(b.area.x, 0) << b.label;
        EXPECT_GE(b.area.y, 0) << b.label;
        EXPECT_LE(b.area.x + b.area.width, kScreenWidth) << b.label;
        EXPECT_LE(b.area.y + b.area.height, kScreenHeight) << b.label;
    }
}

} // namespace

TEST(SaveNamesE2E, NamesThatClimbOutOfTheStoreAreNeverUsed)
{
    SaveRun run(settings_with_title("../../../x"));
    run.open_save_window();
    if (::testing::Test::HasFatalFailure())
        return;
    // The title is stamped, but the name is the time.
    ProbedDialog window;
    ASSERT_TRUE(run.wait_for_dialog(
        [](const ProbedDialog &d) {
            for (const std::string &l : d.labels)
                if (l.rfind("Save file at ", 0) == 0)
                    return true;
            return false;
        },
        window));
    bool time_name = false;
    for (const std::string &l : window.labels)
        time_name |= std::regex_match(l, std::regex("Save file at /var/tavo_images/[0-9]{14}\\.tiff"));
    EXPECT_TRUE(time_name) << "the title became the name";

    // A name typed with the climb in front of its last character, where the
    // check while typing does not look.
    const std::string escape = "tavo-escape-" + std::to_string(getpid());
    run.type_keys({"key:ctrl+a", "key:BackSpace", escape, "key:Home", "../../../"});
    run.touch(kSaveButton);
    ProbedDialog warning;
    const bool warned = run.wait_for_dialog(kRejectedMarkup, warning);
    // Nothing was written where the climb leads (taken away if it was).
    const std::string outside = run.root().dir() + "/../" + escape + ".tiff";
    EXPECT_NE(access(outside.c_str(), F_OK), 0) << "saved outside the root";
    unlink(outside.c_str());
    ASSERT_TRUE(warned) << "no warning at Save";
    const ProbedDialog::Button *ok = warning.button("gtk-ok");
    ASSERT_NE(ok, nullptr);
    run.press_button(*ok);
    EXPECT_TRUE(eventually([&] { return run.message_window() == 0; }, kDialogTimeoutMs)) << "the warning stayed";
    EXPECT_TRUE(run.save_window_shown()) << "the save window closed on a refused name";

    // Nor anywhere on the way.
    EXPECT_FALSE(run.root().exists("/" + escape + ".tiff"));
    EXPECT_FALSE(run.root().exists("/x.tiff"));
    run.cancel_and_close();
}

TEST(SaveNamesE2E, ATakenTitleIsProposedAsTheNextFreeNameAndSavedWithoutAQuestion)
{
    SaveRun run(settings_with_title("GEL1"));
    run.root().write("/var/tavo_images/GEL1.tiff", "old");
    run.root().write("/var/tavo_images/GEL1-1.tiff", "old");
    run.open_save_window();
    if (::testing::Test::HasFatalFailure())
        return;
    ProbedDialog window;
    ASSERT_TRUE(run.wait_for_dialog(
        [](const ProbedDialog &d) {
            for (const std::string &l : d.labels)
                if (l.rfind("Save file at ", 0) == 0)
                    return true;
            return false;
        },
        window));
    EXPECT_NE(std::find(window.labels.begin(), window.labels.end(), "Save file at /var/tavo_images/GEL1-2.tiff"),
              window.labels.end())
        << run.dialogs();
    EXPECT_NE(window.entry("GEL1-2"), nullptr) << run.dialogs();

    run.touch(kSaveButton);
    EXPECT_TRUE(eventually([&] { return run.root().exists("/var/tavo_images/GEL1-2.tiff"); }, kDialogTimeoutMs))
        << "the proposed name was not saved";
    EXPECT_TRUE(eventually([&] { return !run.save_window_shown(); }, kDialogTimeoutMs)) << "the save window stayed";
    EXPECT_EQ(run.dialogs().find("already exists"), std::string::npos) << "asked about a free name";
    EXPECT_EQ(run.root().read("/var/tavo_images/GEL1.tiff"), "old");
    EXPECT_EQ(run.root().read("/var/tavo_images/GEL1-1.tiff"), "old");
    run.close();
}

TEST(SaveNamesE2E, DialogsOfTheLongestNameKeepTheirButtonsOnTheScreen)
{
    SaveRun run(settings_with_title("GEL1"));
    const std::string name(128, 'N');
    const std::string path = "/var/tavo_images/" + name + ".tiff";
    run.root().write(path, "old");
    run.open_save_window();
    if (::testing::Test::HasFatalFailure())
        return;
    run.type_keys({"key:ctrl+a", "key:BackSpace", name});

    // The replace question: on the screen, and No keeps the file.
    run.touch(kSaveButton);
    ProbedDialog question;
    ASSERT_TRUE(run.wait_for_dialog("<span foreground=\"white\">The file name " + path +
                                        " already exists!\nAre you sure you want to replace it ?</span>",
                                    question))
        << "no replace question for the typed name";
    Window shown = 0;
    ASSERT_TRUE(eventually([&] { return (shown = run.message_window()) != 0; }, kDialogTimeoutMs));
    expect_on_screen(run.x(), shown, question);
    const ProbedDialog::Button *no = question.button("gtk-no");
    ASSERT_NE(no, nullptr);
    run.press_button(*no);
    EXPECT_TRUE(eventually([&] { return run.message_window() == 0; }, kDialogTimeoutMs)) << "No left the question";
    EXPECT_EQ(run.root().read(path), "old");

    // The failure warning: the store turned into a file, so the write fails.
    ASSERT_EQ(std::system(("rm -rf '" + run.root().path("/var/tavo_images") + "'").c_str()), 0);
    run.root().write("/var/tavo_images", "not a folder");
    run.touch(kSaveButton);
    ProbedDialog warning;
    ASSERT_TRUE(run.wait_for_dialog("<span foreground=\"white\">The file " + path +
                                        " could not be saved!\nPlease choose another disk or file name.</span>",
                                    warning))
        << "no failure warning";
    ASSERT_TRUE(eventually([&] { return (shown = run.message_window()) != 0; }, kDialogTimeoutMs));
    expect_on_screen(run.x(), shown, warning);
    const ProbedDialog::Button *close = warning.button("gtk-close");
    ASSERT_NE(close, nullptr);
    run.press_button(*close);
    EXPECT_TRUE(eventually([&] { return run.message_window() == 0; }, kDialogTimeoutMs)) << "Close left the warning";
    EXPECT_TRUE(run.save_window_shown());
    run.cancel_and_close();
}

// The real program's save window against hostile names, with real input: a
// settings-file title and a typed name that climb out of the image store
// ("../../../"), and the longest name, whose replace question and failure
// warning must keep their buttons on the 800 x 600 screen. The dialogs are
// read by the dialog probe (dialog_probe.cpp) loaded into the program.
//
// A touch of Capture opens the save flow on a still of the live frame.
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kDialogTimeoutMs = 15000;
constexpr int kScreenWidth = 800, kScreenHeight = 600;
// The main window's Capture button (its middle) and the camera area.
constexpr int kCaptureX = 643 + 68, kCaptureY = 195 + 32;
const Area kCameraArea = {175, 0, 450, 600};

// Single capture, TIFF at 16 bit, the title stamped and on (lines 14 and
// 15), the title itself on line 16.
std::string settings_with_title(const std::string &title)
{
    return "0,1,1\n0,1\n0,0.060,0.060\n0,0,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\nXELTA,6089,\n1\n1\n" +
           title + ",\n1\n1,1,1\n0\n";
}

const char kRejectedMarkup[] = "<span foreground=\"white\">Unaccept this special character.</span>";

// Places in the save window's 800 x 436 layout.
struct Spot {
    int x, y;
};
const Spot kNameEntry = {50 + 360, 120 + 12}, kSave = {600 + 20, 400 + 12}, kCancel = {700 + 20, 400 + 12};

void pause_ms(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Runs xdotool with these arguments; TRUE when it exited 0.
bool xdotool(const std::vector<std::string> &args)
{
    std::vector<char *> argv = {const_cast<char *>("xdotool")};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
        tavo_.reset(new TavoProcess(root_.dir(), {"P95D_ABSENT=1", std::string("GTK_MODULES=") + TAVO_DIALOG_PROBE_PATH,
                                                  "TAVO_DIALOG_PROBE_LOG=" + log_path()}));
        main_ = x_.wait_for_toplevel(kScreenWidth, kScreenHeight, kStartTimeoutMs);
        ASSERT_NE(main_, 0u);
        // A capture takes the live frame: once the drawn camera area moves,
        // frames are coming.
        ASSERT_TRUE(x_.wait_until_drawn(kCameraArea, kStartTimeoutMs));
        const Screenshot first = x_.screenshot();
        ASSERT_TRUE(eventually([&] { return x_.screenshot().differs_in(first, kCameraArea); }, kStartTimeoutMs))
            << "no live picture";
        click(kCaptureX, kCaptureY);
        Window preview = 0;
        ASSERT_TRUE(eventually([&] { return (preview = other_window(false)) != 0; }, kStartTimeoutMs)) << "no preview";
        ASSERT_TRUE(xdotool({"windowfocus", std::to_string(preview), "key", "alt+s"}));
        ASSERT_TRUE(eventually([&] { return (window_ = other_window(true)) != 0; }, kDialogTimeoutMs))
            << "no save window at (0, 1)";
        int wx = 0, wy = 0, ww = 0, wh = 0;
        ASSERT_TRUE(x_.window_geometry(window_, wx, wy, ww, wh));
        const int border = (ww - 800) / 2;
        ox_ = wx + border;
        oy_ = wy + border;
    }

    void touch(Spot s)
    {
        click(ox_ + s.x, oy_ + s.y);
        pause_ms(250);
    }

    // Typed on a physical keyboard into the name entry, after a touch on it.
    void type_keys(const std::vector<std::string> &steps)
    {
        touch(kNameEntry);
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
        pause_ms(250);
    }

    // The first dialog the probe logged that matches.
    bool wait_for_dialog(const std::function<bool(const ProbedDialog &)> &matches, ProbedDialog &found)
    {
        return eventually(
            [&] {
                for (const ProbedDialog &d : probed_dialogs(log_path()))
                    if (matches(d)) {
                        found = d;
                        return true;
                    }
                return false;
            },
            kDialogTimeoutMs);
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

    void press_button(const ProbedDialog::Button &b) { click(b.area.middle_x(), b.area.middle_y()); }

    // Cancel, then the program's close: 0 within a generous bound.
    void cancel_and_close()
    {
        touch(kCancel);
        EXPECT_TRUE(eventually([&] { return !save_window_shown(); }, kDialogTimeoutMs)) << "Cancel left the window";
        x_.send_delete(main_);
        EXPECT_EQ(tavo_->wait_exit(5000), 0);
    }

private:
    std::string log_path() const { return root_.path("/dialogs.log"); }

    void click(int x, int y) { x_.click(x, y); }

    // A mapped top-level other than the main window: at (0, 1) or not.
    Window other_window(bool at_top_left) const
    {
        for (Window w : x_.viewable_toplevels()) {
            int wx, wy, ww, wh;
            if (w == main_ || !x_.window_geometry(w, wx, wy, ww, wh))
                continue;
            if (at_top_left == (wx == 0 && wy == 1))
                return w;
        }
        return 0;
    }

    TempRoot root_;
    XSession x_;
    std::unique_ptr<TavoProcess> tavo_;
    Window main_ = 0, window_ = 0;
    int ox_ = 0, oy_ = 0;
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
    run.touch(kSave);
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
    run.touch(kSave);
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
    run.touch(kSave);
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

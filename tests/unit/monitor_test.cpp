// The one-second monitor: CPU temperature text and label, and the display
// power watch on a server without DPMS (Xvfb) and at each power level.
//
// The screen's window stack comes from the window manager's stacking list;
// the test plays a window manager that keeps one, listing its own windows.
#include "platform/paths.h"
#include "shell/flags.h"
#include "shell/monitor.h"
#include "tests/support/temp_root.h"
#include "tests/unit/toolkit_environment.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

::testing::Environment *const toolkit = add_toolkit_environment();

Display *xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The False makes the server create the atom if nobody has used the name yet, so the result is
// never None.
Atom atom(const char *name) { return XInternAtom(xdisplay(), name, False); }

// Xlib reads format 32 data as an array of C longs, whatever their size in memory; Window is an
// unsigned long, so the array goes in as it is. The property is replaced whole, and n of 0 leaves
// it present but empty.
void set_window_property(Window w, const char *name, const Window *values, int n)
{
    XChangeProperty(xdisplay(), w, atom(name), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(values), n);
}

// Announces a window manager that supports the stacking list, as a real one
// does (the check window names itself), before the toolkit asks for it.
void announce_window_manager()
{
    // The properties and the check window belong to the X connection, not to a test: every later
    // SetUp finds them in place.
    static bool done = false;
    if (done)
        return;
    done = true;
    Display *d = xdisplay();
    Window root = DefaultRootWindow(d);
    // Never mapped and never destroyed: the root's property keeps naming this window, and a reader
    // that follows it must still find it there.
    Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    set_window_property(check, "_NET_SUPPORTING_WM_CHECK", &check, 1);
    set_window_property(root, "_NET_SUPPORTING_WM_CHECK", &check, 1);
    Atom supported = atom("_NET_CLIENT_LIST_STACKING");
    XChangeProperty(d, root, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&supported), 1);
    XSync(d, False);
}

// Asks the server, not the toolkit's own visible flag. IsViewable also needs every ancestor
// mapped. The widget must already be realized, or it has no X window to ask about.
bool viewable(GtkWidget *window)
{
    XSync(xdisplay(), False);
    XWindowAttributes a;
    XGetWindowAttributes(xdisplay(), GDK_WINDOW_XID(gtk_widget_get_window(window)), &a);
    return a.map_state == IsViewable;
}

// The top-level X windows in the server's stacking order, bottom first.
std::vector<Window> server_stacking_order()
{
    Window root_ret, parent;
    Window *children = nullptr;
    unsigned n = 0;
    XQueryTree(xdisplay(), DefaultRootWindow(xdisplay()), &root_ret, &parent, &children, &n);
    // Copied out before XFree releases Xlib's array. Unmapped windows are in it too.
    std::vector<Window> order(children, children + n);
    XFree(children);
    return order;
}

// Standard error of the calls in between, to see what Xlib complains about.
class StderrCapture {
public:
    // Redirects descriptor 2 itself, so what libraries write is caught as well. The flush first
    // sends earlier buffered text to the real standard error. It stays redirected until finish()
    // is called, which must happen once for each capture.
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = dup(2);
        std::FILE *f = std::tmpfile();
        file_ = f;
        dup2(fileno(f), 2);
    }
    std::string finish()
    {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        // Descriptor 2 was a duplicate of this file's and shared its offset, which the captured
        // writes left at the end.
        std::rewind(file_);
        std::string text;
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
            text.append(buf, n);
        std::fclose(file_);
        return text;
    }

private:
    int saved_ = -1;
    std::FILE *file_ = nullptr;
};

// Two real top-level windows, shown and listed in the stack, for each test. The flags, the label
// pointer and the watch's last level are globals that outlive a test, so both ends of the fixture
// reset them.
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::make_unique<TempRoot>();
        saver_flag = false;
        bCPUflag = false;
        announce_window_manager();
        for (GtkWidget *&w : windows_) {
            w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_default_size(GTK_WINDOW(w), 100, 100);
            gtk_widget_show(w);
        }
        XSync(xdisplay(), False);
        // Only after the windows are shown: before that they have no X window, and xid() would
        // have no id to give.
        list_in_stack({xid(windows_[0]), xid(windows_[1])});
    }

    void TearDown() override
    {
        // Leave the watch with the display on for the next test.
        follow_display_power_level(DPMSModeOn);
        for (GtkWidget *w : windows_)
            gtk_widget_destroy(w);
        // The ids just destroyed must not stay listed, or the next reader of the stack would be
        // handed windows that no longer exist.
        list_in_stack({});
        bCPUflag = false;
        // The label belonged to the test, which has released it.
        lb_cpu_thermal = nullptr;
        saver_flag = false;
    }

    static Window xid(GtkWidget *w) { return GDK_WINDOW_XID(gtk_widget_get_window(w)); }

    static void list_in_stack(const std::vector<Window> &stack)
    {
        set_window_property(DefaultRootWindow(xdisplay()), "_NET_CLIENT_LIST_STACKING", stack.data(),
                            static_cast<int>(stack.size()));
        XSync(xdisplay(), False);
    }

    std::unique_ptr<TempRoot> root_;
    GtkWidget *windows_[2] = {};
};

} // namespace

TEST(CpuThermal, TextFromTheThermalZone)
{
    const struct {
        const char *name;
        const char *contents; // nullptr: no file
        // The fraction is cut, not rounded: 45999 gives 45.0 and -2500 gives -2.0. The octal
        // escapes are the degree sign in UTF-8; an octal escape ends after three digits, so the C
        // that follows is not taken into it.
        const char *text;
    } cases[] = {
        {"45000 millidegrees", "45000\n", "CPU thermal: 45.0 \302\260C"},
        {"whole degrees only", "45999\n", "CPU thermal: 45.0 \302\260C"},
        {"first word only", "51234 72000\n", "CPU thermal: 51.0 \302\260C"},
        {"below zero", "-2500\n", "CPU thermal: -2.0 \302\260C"},
        // No sensor to read: no figure.
        {"not a number", "abc\n", "CPU thermal: --"},
        {"number and more", "45000abc\n", "CPU thermal: --"},
        {"empty file", "", "CPU thermal: --"},
        {"missing file", nullptr, "CPU thermal: --"},
        {"unreadable (a folder in its place)", "folder", "CPU thermal: --"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each case: with a shared one, "missing file" would still find the file of
        // the case before.
        TempRoot root;
        // A folder fails to read even for root, whom file permissions would not stop.
        if (c.contents != nullptr && std::string(c.contents) == "folder")
            g_mkdir_with_parents(root.path("/sys/class/thermal/thermal_zone0/temp").c_str(), 0755);
        else if (c.contents != nullptr)
            root.write("/sys/class/thermal/thermal_zone0/temp", c.contents);
        EXPECT_EQ(cpu_thermal_text(), c.text);
    }
}

TEST_F(MonitorTest, TemperatureLabelOnlyWhileTheFlagIsSet)
{
    root_->write("/sys/class/thermal/thermal_zone0/temp", "45000\n");
    // The label is never put in a container, so the test takes over its floating reference and
    // drops it at the end.
    GtkWidget *label = GTK_WIDGET(g_object_ref_sink(gtk_label_new("before")));

    // No label yet: nothing to update, nothing touched.
    bCPUflag = true;
    Show_CPU_thermal();

    lb_cpu_thermal = label;
    bCPUflag = false;
    Show_CPU_thermal();
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "before");

    bCPUflag = true;
    // The periodic tick has to refresh the label too, and TRUE is what keeps a GLib timeout
    // running.
    EXPECT_EQ(dpms_monitor_thread(nullptr), TRUE);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "CPU thermal: 45.0 \302\260C");

    root_->write("/sys/class/thermal/thermal_zone0/temp", "abc");
    Show_CPU_thermal();
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "CPU thermal: --");
    g_object_unref(label);
}

TEST_F(MonitorTest, ServerWithoutDpmsIsNotWatched)
{
    int event_base = 0, error_base = 0;
    ASSERT_FALSE(DPMSQueryExtension(xdisplay(), &event_base, &error_base))
        << "this test needs a server without DPMS (Xvfb)";
    // One window shown and one hidden: a watch that wrongly took the missing extension for a power
    // level would change one of them, whether it hid or showed them all.
    gtk_widget_hide(windows_[1]);
    ASSERT_TRUE(viewable(windows_[0]));

    // Xlib prints a complaint naming the extension when a DPMS request is made on a server that
    // lacks it, so a silent tick shows that none was made.
    StderrCapture capture;
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ(dpms_monitor_thread(nullptr), TRUE);
    const std::string complaints = capture.finish();

    EXPECT_EQ(complaints.find("DPMS"), std::string::npos) << complaints;
    EXPECT_FALSE(saver_flag);
    EXPECT_TRUE(viewable(windows_[0]));
    EXPECT_FALSE(viewable(windows_[1]));
}

TEST_F(MonitorTest, PowerOffHidesEveryWindowAndAnyOtherLevelShowsThem)
{
    // A known starting level: the watch acts on changes only, so the first step must differ from
    // what it last saw.
    follow_display_power_level(DPMSModeOn);
    ASSERT_TRUE(viewable(windows_[0]));
    ASSERT_TRUE(viewable(windows_[1]));

    const struct {
        int level;
        bool shown;
    } steps[] = {
        {DPMSModeOff, false}, {DPMSModeStandby, true}, {DPMSModeOff, false},
        {DPMSModeSuspend, true}, {DPMSModeOff, false}, {DPMSModeOn, true},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.level);
        follow_display_power_level(s.level);
        EXPECT_EQ(saver_flag, !s.shown);
        EXPECT_EQ(viewable(windows_[0]), s.shown);
        EXPECT_EQ(viewable(windows_[1]), s.shown);
    }
}

TEST_F(MonitorTest, UnchangedLevelLeavesTheWindowsAsTheyAre)
{
    follow_display_power_level(DPMSModeOn);
    // Hidden behind the watch's back: if the second call acted on the level rather than on a
    // change of it, this window would reappear.
    gtk_widget_hide(windows_[1]);
    follow_display_power_level(DPMSModeOn);
    EXPECT_TRUE(viewable(windows_[0]));
    EXPECT_FALSE(viewable(windows_[1]));
    EXPECT_FALSE(saver_flag);
}

TEST_F(MonitorTest, WakingShowsTheWindowsWithoutRaisingThem)
{
    follow_display_power_level(DPMSModeOn);
    // The server has window 1 above window 0; the stacking list is walked
    // the other way round, so raising each in turn would swap them.
    gdk_window_raise(gtk_widget_get_window(windows_[1]));
    list_in_stack({xid(windows_[1]), xid(windows_[0])});
    const std::vector<Window> before = server_stacking_order();

    follow_display_power_level(DPMSModeOff);
    follow_display_power_level(DPMSModeOn);
    ASSERT_TRUE(viewable(windows_[0]));
    ASSERT_TRUE(viewable(windows_[1]));
    // Unmapping and mapping a window keeps its place in the server's stack, so only a raise could
    // make the order differ. Raising along the list, window 1 and then window 0, would leave
    // window 0 on top.
    EXPECT_EQ(server_stacking_order(), before);
}

/*
 * Lets a test act as the person at the screen: it looks through screenshots and the window list,
 * acts through xdotool, and runs the program as a child process. Nearly all waiting is polling: a
 * fresh window list or screenshot is taken until a condition holds or the timeout passes. Window 0
 * stands for none found, so callers check for it. Areas are clipped to the screenshot before their
 * pixels are read in the polling waits. A started program belongs to its process object, which
 * kills and reaps it unless its exit was already collected.
 */
#include <X11/Xlib.h>

#include "tests/e2e/x_session.h"

#include "platform/system_commands.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/wm_delete.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace {

// The program's windows come and go while a test looks at them: a dialog
// closed between the listing and the question about it is no fault of the
// test. Xlib's own handler would end the test process (and leave the
// program it started running); the calls' results already say the window
// is gone.
int ignore_vanished_windows(Display *dpy, XErrorEvent *event)
{
    if (event->error_code == BadWindow || event->error_code == BadDrawable || event->error_code == BadMatch)
        return 0;
    // Other errors are printed, but the process goes on: Xlib ignores the value returned here, and
    // only its default handler exits.
    char text[256];
    XGetErrorText(dpy, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error %d (%s), request %d\n", event->error_code, text, event->request_code);
    return 0;
}

} // namespace

// Stops at the first pixel that differs. An empty rectangle has none, so it counts as unchanged.
bool Screenshot::differs_in(const Screenshot &other, int x, int y, int w, int h) const
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            if (!(at(i, j) == other.at(i, j)))
                return true;
    return false;
}

// The far edges are clamped from x0 and y0 upwards, so a size is never negative. On an 800 wide
// picture, x -10 with width 50 gives 0 to 40, width 40; x 900 with width 50 gives 800 to 800,
// width 0.
Area Screenshot::clip(const Area &a) const
{
    const int x0 = std::clamp(a.x, 0, width), y0 = std::clamp(a.y, 0, height);
    const int x1 = std::clamp(a.x + a.width, x0, width), y1 = std::clamp(a.y + a.height, y0, height);
    return {x0, y0, x1 - x0, y1 - y0};
}

int Screenshot::count(Rgb colour, int x, int y, int w, int h) const
{
    int n = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            n += at(i, j) == colour ? 1 : 0;
    return n;
}

bool Screenshot::save_ppm(const std::string &path) const
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    // The pixels go out as they lie in memory, three bytes each, so Rgb must stay exactly three
    // bytes in red, green, blue order, without padding.
    out.write(reinterpret_cast<const char *>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 3));
    return static_cast<bool>(out);
}

XSession::XSession()
{
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr)
        throw std::runtime_error("no X display (scripts/test starts Xvfb)");
    // The handler is set for the whole process, not for this connection alone, and it stays set
    // after the session is closed.
    XSetErrorHandler(ignore_vanished_windows);
}

XSession::~XSession()
{
    XCloseDisplay(dpy_);
}

// Top-level means a direct child of the root window, listed from the bottom of the stack to the
// top. A width or height of 0 matches any size. A window that vanishes after the listing fails the
// attributes call and is skipped.
std::vector<Window> XSession::viewable_toplevels(int width, int height) const
{
    std::vector<Window> found;
    Window root_ret, parent;
    Window *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_ret, &parent, &children, &n))
        return found;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes attr;
        if (!XGetWindowAttributes(dpy_, children[i], &attr) || attr.map_state != IsViewable ||
            attr.c_class == InputOnly)
            continue;
        if ((width == 0 || attr.width == width) && (height == 0 || attr.height == height))
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

Window XSession::wait_for_toplevel(int width, int height, int timeout_ms) const
{
    Window w = 0;
    eventually(
        [&] {
            auto windows = viewable_toplevels(width, height);
            w = windows.empty() ? 0 : windows.front();
            return w != 0;
        },
        timeout_ms);
    return w;
}

Window XSession::wait_for_dialog(Window main, int timeout_ms, int min_width, Window beneath) const
{
    Window found = 0;
    eventually(
        [&] {
            for (Window w : viewable_toplevels()) {
                int wx, wy, ww, wh;
                // The 50 pixel floor holds whatever min_width says: with min_width 0 a window
                // needs at least 51 pixels, with 200 it needs 200.
                if (w != main && w != beneath && window_geometry(w, wx, wy, ww, wh) && ww >= min_width && ww > 50) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
    return found;
}

// A window that is merely unmapped counts as gone too, since the list holds viewable ones only.
bool XSession::wait_gone(Window w, int timeout_ms) const
{
    return eventually(
        [&] {
            const auto shown = viewable_toplevels();
            return std::find(shown.begin(), shown.end(), w) == shown.end();
        },
        timeout_ms);
}

bool XSession::window_geometry(Window w, int &x, int &y, int &width, int &height) const
{
    XWindowAttributes attr;
    if (!XGetWindowAttributes(dpy_, w, &attr))
        return false;
    Window child;
    // The attributes give a position relative to the parent, so the window's own origin is
    // translated to root coordinates, which screenshots and clicks use.
    if (!XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child))
        return false;
    width = attr.width;
    height = attr.height;
    return true;
}

Screenshot XSession::screenshot() const
{
    // Sends this connection's buffered requests and waits until the server has handled them, so
    // the picture is not taken ahead of them.
    XSync(dpy_, False);
    Window root = DefaultRootWindow(dpy_);
    XWindowAttributes attr;
    XGetWindowAttributes(dpy_, root, &attr);
    XImage *img = XGetImage(dpy_, root, 0, 0, attr.width, attr.height, AllPlanes, ZPixmap);
    Screenshot shot;
    shot.width = attr.width;
    shot.height = attr.height;
    shot.pixels.resize(static_cast<size_t>(attr.width) * attr.height);
    for (int y = 0; y < attr.height; ++y) {
        for (int x = 0; x < attr.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            // Red is taken from bits 16 to 23, green from 8 to 15, blue from 0 to 7: 0x336699
            // becomes 51, 102, 153. Rows follow each other, so on an 800 wide screen pixel (5, 2)
            // has index 1605.
            shot.pixels[static_cast<size_t>(y) * attr.width + x] = {
                static_cast<unsigned char>((p >> 16) & 0xff), static_cast<unsigned char>((p >> 8) & 0xff),
                static_cast<unsigned char>(p & 0xff)};
        }
    }
    XDestroyImage(img);
    return shot;
}

// Settled means two shots in a row, at least 100 ms apart, agree within the area. Each shot is
// compared with the one before it, not with the first. At the deadline the latest shot is returned
// even if the area still changes.
Screenshot XSession::settled_screenshot(const Area &area, int timeout_ms) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Screenshot last = screenshot();
    const Area on_screen = last.clip(area);
    for (;;) {
        struct timespec ts = {0, 100 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        Screenshot shot = screenshot();
        if (!shot.differs_in(last, on_screen) || std::chrono::steady_clock::now() >= deadline)
            return shot;
        last = std::move(shot);
    }
}

bool XSession::wait_until_drawn(const Area &area, int timeout_ms) const
{
    return eventually(
        [&] {
            const Screenshot shot = screenshot();
            const Area a = shot.clip(area);
            // Drawn means more than one colour: a 10 by 10 area of one colour counts 100 of 100
            // and waits on, one other pixel makes it 99. An area wholly off the screen never
            // passes.
            return a.width > 0 && a.height > 0 &&
                   shot.count(shot.at(a.x, a.y), a.x, a.y, a.width, a.height) < a.width * a.height;
        },
        timeout_ms);
}

bool XSession::wait_until_moving(const Area &area, int timeout_ms) const
{
    // Without this wait the first painting of the area would pass for movement. Each of the two
    // waits has the full timeout, so the call can take about twice as long.
    if (!wait_until_drawn(area, timeout_ms))
        return false;
    const Screenshot first = screenshot();
    return eventually([&] { return screenshot().differs_in(first, first.clip(area)); }, timeout_ms);
}

void XSession::click(int x, int y) const
{
    // No --sync: it waits for the pointer to move, for ever when it is
    // already there. The motion and the click go through the same XTEST
    // connection, so the server takes them in order anyway.
    xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool XSession::type_into(Window w, const std::string &text, int delay_ms) const
{
    // Focus and typing go in one xdotool run, focus first, so the keys reach this window. The "--"
    // lets a text that begins with a dash be typed, not read as an option.
    return xdotool({"windowfocus", std::to_string(w), "type", "--delay", std::to_string(delay_ms), "--", text});
}

Area XSession::window_area(Window w) const
{
    Area a{0, 0, 0, 0};
    if (!window_geometry(w, a.x, a.y, a.width, a.height))
        a = {0, 0, 0, 0};
    return a;
}

Window XSession::new_toplevel(const std::vector<Window> &before) const
{
    Window found = 0;
    for (Window w : viewable_toplevels())
        if (std::find(before.begin(), before.end(), w) == before.end())
            found = w;
    return found;
}

Window XSession::wait_for_new_toplevel(const std::vector<Window> &before, int timeout_ms) const
{
    Window found = 0;
    eventually([&] { return (found = new_toplevel(before)) != 0; }, timeout_ms);
    return found;
}

Window XSession::other_toplevel(Window main, bool at_top_left, Area *area) const
{
    for (Window w : viewable_toplevels()) {
        Area a{};
        if (w == main || !window_geometry(w, a.x, a.y, a.width, a.height))
            continue;
        // Keeps windows placed at exactly (0, 1) when at_top_left is set, and those anywhere else
        // when it is not.
        if (at_top_left != (a.x == 0 && a.y == 1))
            continue;
        if (area != nullptr)
            *area = a;
        return w;
    }
    return 0;
}

Window XSession::wait_for_main_window(int timeout_ms) const
{
    const Window main = wait_for_toplevel(800, 600, timeout_ms);
    // The window can be mapped before it is painted, so it is reported only once its right panel
    // shows more than one colour.
    return main != 0 && wait_until_drawn(kRightPanel, timeout_ms) ? main : 0;
}

bool xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv) == 0;
}

void pause_ms(int ms)
{
    // The nanoseconds must stay below one thousand million, hence the split: 1500 ms becomes 1 s
    // and 500000000 ns.
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void XSession::send_delete(Window w) const
{
    send_wm_delete(dpy_, w);
}

TavoProcess::TavoProcess(const std::string &root, const std::vector<std::string> &extra_env)
{
    const char *bin = std::getenv("TAVO_TEST_BINARY_DIR");
    const std::string runtime = std::string(bin != nullptr ? bin : ".") + "/runtime";
    // The program's own variables come only from the test: its extras first
    // (the first definition of a name wins), then the defaults that keep it
    // off the host's devices (an empty PLC port is never opened) and its
    // printouts under the root.
    std::vector<std::string> env(extra_env.begin(), extra_env.end());
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // A name the extras define is theirs alone: a shell the program
        // runs may take the last of two definitions.
        bool overridden = false;
        // The names are compared with their "=" included, so an extra A=1 overrides A=2 but leaves
        // AB=2 alone.
        for (const std::string &extra : extra_env)
            overridden = overridden || extra.compare(0, extra.find('=') + 1, entry, 0, entry.find('=') + 1) == 0;
        if (!overridden && entry.rfind("TAVO_", 0) != 0 && entry.rfind("P95D_", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("TAVO_ROOT=" + root);
    env.push_back("TAVO_CAMERA=sim");
    env.push_back("TAVO_PLC_PORT=");
    env.push_back("P95D_SPOOL=" + root + "/tmp");

    const std::string program = runtime + "/tavo";
    BackgroundProgram how;
    // The program finds gtkrc and its pictures in its working folder.
    how.cwd = runtime;
    how.env = std::move(env);
    pid_ = start_program({program}, how);
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + program);
}

TavoProcess::~TavoProcess()
{
    // The guard matters: kill with -1 would signal every process the test may signal. The wait
    // after the kill reaps the child, so no zombie is left.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Returns -1 both on a timeout and when a signal ended the program. After a timeout pid_ is kept,
// so the destructor still kills the program.
int TavoProcess::wait_exit(int timeout_ms)
{
    int status = 0;
    bool ended = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout_ms);
    if (!ended)
        return -1;
    // The child is reaped and its number may be used again, so it is forgotten before the
    // destructor could signal it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

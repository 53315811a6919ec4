// The end-to-end tests' view of the X server: the real program's windows,
// real input through xdotool, screenshots.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib's macros (None, Bool, Status) clash with GoogleTest, so the header
// keeps Xlib out and names its types by their wire representation.
using Window = unsigned long;
struct _XDisplay;

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// A rectangle of the screen.
struct Area {
    int x, y, width, height;
};

class Screenshot {
public:
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // TRUE when any pixel of the rectangle differs from the other shot.
    bool differs_in(const Screenshot &other, int x, int y, int w, int h) const;
    bool differs_in(const Screenshot &other, const Area &a) const
    {
        return differs_in(other, a.x, a.y, a.width, a.height);
    }
    // The part of the area that lies on the shot.
    Area clip(const Area &a) const;
    // Number of pixels of the rectangle with exactly this colour.
    int count(Rgb colour, int x, int y, int w, int h) const;
    bool save_ppm(const std::string &path) const;
};

class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    // Mapped top-level windows of this size (0 = any).
    std::vector<Window> viewable_toplevels(int width = 0, int height = 0) const;
    // Waits up to timeout_ms for a mapped window of that size; 0 when none.
    Window wait_for_toplevel(int width, int height, int timeout_ms) const;
    // Waits up to timeout_ms for a mapped top-level other than main and
    // beneath, wider than 50 pixels (no tooltip or menu) and at least
    // min_width wide; 0 when none.
    Window wait_for_dialog(Window main, int timeout_ms, int min_width = 0, Window beneath = 0) const;
    // Waits up to timeout_ms for the window to be no longer mapped.
    bool wait_gone(Window w, int timeout_ms) const;
    bool window_geometry(Window w, int &x, int &y, int &width, int &height) const;
    // A mapped top-level that is not in `before` (the last such); 0 when none.
    Window new_toplevel(const std::vector<Window> &before) const;
    Window wait_for_new_toplevel(const std::vector<Window> &before, int timeout_ms) const;
    // A mapped top-level other than main where the program places it: the
    // save window at (0, 1) when at_top_left, anything else (the preview)
    // otherwise. The window's outer area is put in `area`; 0 when none.
    Window other_toplevel(Window main, bool at_top_left, Area *area = nullptr) const;
    // Waits up to timeout_ms for the 800 x 600 main window and for its right
    // panel (beside the ever-changing camera area) to be drawn; 0 when
    // either does not come.
    Window wait_for_main_window(int timeout_ms) const;
    // The window's outer area on the screen; empty when it is gone.
    Area window_area(Window w) const;

    Screenshot screenshot() const;
    // A screenshot once the area the test looks at has stopped changing:
    // the second of two shots 100 ms apart that agree over it (clipped to
    // the screen). The live picture changes with every frame, so an area
    // that includes it never settles. After timeout_ms the last shot is
    // returned as it is, for the test's own checks to judge.
    Screenshot settled_screenshot(const Area &area, int timeout_ms = 5000) const;
    // Waits up to timeout_ms until the area shows more than one colour: a
    // window is one colour, its background, until it has first been drawn.
    bool wait_until_drawn(const Area &area, int timeout_ms) const;
    // Waits until the area is drawn, then (again up to timeout_ms) until it
    // changes: the live picture shows frames coming.
    bool wait_until_moving(const Area &area, int timeout_ms) const;

    // Real pointer input, through the XTEST extension via xdotool.
    void click(int x, int y) const;
    // Keys typed into the window it focuses, through xdotool: `text` as
    // typed with `delay_ms` between characters; TRUE when xdotool did it.
    bool type_into(Window w, const std::string &text, int delay_ms) const;

    // Closes the window the way a window manager does: WM_DELETE_WINDOW.
    void send_delete(Window w) const;

private:
    _XDisplay *dpy_ = nullptr;
};

// The program under test, started in a prepared root.
class TavoProcess {
public:
    TavoProcess(const std::string &root, const std::vector<std::string> &extra_env = {});
    ~TavoProcess();
    pid_t pid() const { return pid_; }
    // Waits up to timeout_ms for the exit; returns the exit status, or -1 on
    // a timeout or a death by signal.
    int wait_exit(int timeout_ms);

private:
    pid_t pid_ = -1;
};

// Runs xdotool with these arguments; TRUE when it exited 0.
bool xdotool(const std::vector<std::string> &args);

void pause_ms(int ms);

// Polls a condition every 50 ms until it holds or the time is up.
template <typename F> bool eventually(F condition, int timeout_ms)
{
    for (int waited = 0;; waited += 50) {
        if (condition())
            return true;
        if (waited >= timeout_ms)
            return false;
        struct timespec ts = {0, 50 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

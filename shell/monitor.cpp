#include "shell/monitor.h"

#include "cabinet/auto_shutoff.h"
#include "platform/paths.h"
#include "shell/flags.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <cstdio>
#include <cstdlib>
#include <gdk/gdkx.h>

guint dpms_monitor_tag = 0;

namespace {

// Display power watch state, fetched on the first tick.
bool power_watch_started = false;
// FALSE on a server without the DPMS extension: it is not watched at all.
bool power_watched = false;
Display *display = nullptr;
GdkScreen *screen = nullptr;
bool power_level_known = false;
CARD16 old_power_level = 0;

void start_power_watch()
{
    power_watch_started = true;
    display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    screen = gdk_screen_get_default();
    int event_base = 0, error_base = 0;
    // Without the extension every DPMS request is a protocol error.
    power_watched = display != nullptr && DPMSQueryExtension(display, &event_base, &error_base);
    if (!power_watched)
        return;
    DPMSSetTimeouts(display, 0, 0, 0);
    CARD16 level = 0;
    BOOL enabled = False;
    DPMSInfo(display, &level, &enabled);
    old_power_level = level;
    power_level_known = true;
}

void watch_display_power()
{
    if (!power_watch_started)
        start_power_watch();
    if (!power_watched)
        return;
    CARD16 level = 0;
    BOOL enabled = False;
    if (DPMSInfo(display, &level, &enabled))
        follow_display_power_level(level);
}

} // namespace

void follow_display_power_level(int level)
{
    if (!power_level_known) {
        power_level_known = true;
        old_power_level = static_cast<CARD16>(level);
        return;
    }
    if (level == old_power_level)
        return;
    if (screen == nullptr)
        screen = gdk_screen_get_default();

    const bool off = level == DPMSModeOff;
    saver_flag = off;
    ring_camera_worker();
    // Without a window manager that keeps the stacking list the stack is
    // empty and nothing is hidden.
    GList *stack = gdk_screen_get_window_stack(screen);
    for (GList *l = stack; l != nullptr; l = l->next) {
        GdkWindow *window = GDK_WINDOW(l->data);
        if (off)
            gdk_window_hide(window);
        else
            gdk_window_show_unraised(window);
        g_object_unref(window);
    }
    g_list_free(stack);
    old_power_level = static_cast<CARD16>(level);
}

gboolean dpms_monitor_thread(gpointer data)
{
    // A timeout is dispatched without the toolkit lock, and this tick changes
    // widgets and the window stack.
    gdk_threads_enter();
    auto_shutoff_timer();
    Show_CPU_thermal();
    watch_display_power();
    gdk_threads_leave();
    return TRUE;
}

#include "shell/startup.h"

#include "acquisition/camera_fonts.h"
#include "acquisition/live_texts.h"
#include "acquisition/overlay_controls.h"
#include "cabinet/auto_shutoff.h"
#include "cabinet/plc_link.h"
#include "files/full_osk.h"
#include "shell/auto_exposure.h"
#include "files/system_window.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "printing/print.h"
#include "settings/default_window.h"
#include "settings/settings.h"
#include "shell/camera_worker.h"
#include "shell/flags.h"
#include "shell/image_button.h"
#include "shell/live_values.h"
#include "shell/main_widgets.h"
#include "shell/main_window.h"
#include "shell/monitor.h"
#include "shell/settings_warning.h"
#include "shell/ui.h"
#include "shell/usb_worker.h"
#include "shell/workers.h"
#include "sysadmin/sysadmin.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <unistd.h>

const std::string kWebHeadingPath = std::string(kImageStorePath) + "/HEADER.txt";

namespace {

const char kWebHeading[] = "XELTA Imaging System";

// Screen blanking would hide the live picture; the cabinet keeps it on.
void switch_display_power_saving_off()
{
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int event_base = 0, error_base = 0;
    // Servers without the extension (a virtual frame buffer) answer DPMS
    // requests with a protocol error, so ask first.
    if (dpy != nullptr && DPMSQueryExtension(dpy, &event_base, &error_base)) {
        DPMSSetTimeouts(dpy, 0, 0, 0);
        CARD16 power_level = 0;
        BOOL state = False;
        DPMSInfo(dpy, &power_level, &state);
    }
    run_host_command("/usr/bin/xset -display :0 s 0 0");
}

void set_entry_text(GtkWidget *entry, const std::string &text)
{
    gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
}

// Start-up runs once; were it run again, a second copy of a worker that is
// still running would be left behind unjoined.
void start_once(GThread *&tag, std::atomic<bool> &terminated, const char *name, GThreadFunc body)
{
    if (tag != nullptr)
        return;
    terminated = false;
    tag = start_worker(name, body);
}

// From the main loop itself (depth 1; during init_status, a loop run before
// the main loop proper, which then does not start at all) the loop quits and
// keeps the window: the workers may still touch its widgets until
// destroy_app, the quit hook, has joined them. From a loop run inside a
// handler (a dialog waiting for its answer, a wait that lets events run) the
// caller cannot be unwound from here and would go on with the operator's
// step, so the workers are stopped and the program ends at once. Long work
// running on its own thread (run_long_work) is not waited for: it may still
// be using what the exit handlers would tear down, so the program ends
// without them.
void close_program()
{
    if (g_main_depth() <= 1) {
        gtk_main_quit();
        return;
    }
    destroy_app(nullptr);
    if (long_work_running()) {
        fflush(nullptr);
        _exit(0);
    }
    std::exit(0);
}

// Every event passes here on its way to the toolkit.
void close_or_dispatch(GdkEvent *event, gpointer data)
{
    if (event->type == GDK_DELETE && mainwin != nullptr && event->any.window == gtk_widget_get_window(mainwin)) {
        close_program();
        return;
    }
    gtk_main_do_event(event);
}

} // namespace

void install_subsystem_hooks()
{
    title_entry_release_handler = full_osk_title_entry_release;
    title_entry_changed_handler = title_changed;
    full_osk_set_entry_target(TEXT_MODE_TITLE, &en_title);
    install_capture_print_handler();
    settings_not_stored_handler = report_settings_not_stored;
    set_administration_handler(AdministrationButton::DefaultSettings, run_default_set);
    install_sysadmin_handlers();
}

namespace {

// True when the file already holds exactly the heading and nothing more.
bool holds_web_heading(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char bytes[sizeof kWebHeading];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    return n == ssize_t(sizeof kWebHeading - 1) && std::memcmp(bytes, kWebHeading, size_t(n)) == 0;
}

} // namespace

void write_web_heading()
{
    const std::string path = sys_path(kWebHeadingPath);
    // Truncating and rewriting a file makes the file system write it out at
    // once on close, a wait of its own at every start; the heading is almost
    // always there from the last run already.
    if (holds_web_heading(path))
        return;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)write_all(fd, kWebHeading, sizeof kWebHeading - 1);
    close(fd);
}

double mask_size_for_setting(int screensize, int custom_percent)
{
    switch (screensize) {
    case 0:
        // Any number may stand in the file; kept to what the mask window
        // stores, since the reduction turns it into a row count.
        return std::clamp<double>(custom_percent, kMaskMin, kMaskMax);
    case 2:
        return 60;
    case 3:
        return 70;
    case 4:
        return 80;
    case 5:
        return 90;
    case 6:
        return 100;
    default:
        return 50;
    }
}

void apply_start_settings()
{
    switch_display_power_saving_off();

    read_default();
    overlay_sync_title();
    build_camera_fonts();

    s_addinfo = b_def_addinfo != 0;
    if (s_addinfo)
        mj_btn_set_on(btn_addinfo, true);

    // Each text raises the entry's "changed" handler, which clamps the value
    // and hands it to the camera worker.
    set_entry_text(en_exposure, format_exposure(b_remember_exp ? i_last_integ_level : i_def_integ_level));
    set_entry_text(en_gain, format_gain(b_remember_gain ? i_last_gain : i_def_gain));
    s_gain_changed = true;
    set_entry_text(en_gamma, format_gamma(b_remember_gamma ? i_last_gamma : i_def_gamma));

    set_shutoff_limits_from_settings();
    start_shutoff_timers_from_settings();

    i_mask_size = mask_size_for_setting(i_def_screensize, i_def_screensizeVal);

    s_gamma_changed = true;
}

gboolean init_status(gpointer data)
{
    apply_start_settings();

    // Camera first: the display refresh only has something to put once the
    // camera worker has opened the device.
    start_once(CCD_comm_tag, CCD_comm_terminated, "CCD_comm", CCD_comm_thread);
    start_once(CLS_screen_tag, CLS_screen_terminated, "CLS_screen", CLS_screen_thread);
    start_once(PLC_comm_tag, PLC_comm_terminated, "PLC_comm", PLC_comm_thread);
    start_once(USB_detect_tag, USB_detect_terminated, "USB_detect", USB_detect_thread);

    if (dpms_monitor_tag == 0)
        dpms_monitor_tag = g_timeout_add_seconds(1, dpms_monitor_thread, nullptr);
    return FALSE;
}

gboolean destroy_app(gpointer data)
{
    // Each join runs with the toolkit lock released (stop_worker): a worker
    // may be waiting for it to show or hide an icon, and must finish that
    // step to see its terminate flag. The camera worker stops the camera on
    // its way out, before the display refresh that puts its picture ends.
    // A search for the exposure goes first, so the camera is left at the
    // exposure in force.
    end_auto_exposure();
    stop_worker(USB_detect_tag, USB_detect_terminated);
    stop_worker(CCD_comm_tag, CCD_comm_terminated);
    stop_worker(CLS_screen_tag, CLS_screen_terminated);
    stop_worker(PLC_comm_tag, PLC_comm_terminated);

    if (dpms_monitor_tag != 0) {
        g_source_remove(dpms_monitor_tag);
        dpms_monitor_tag = 0;
    }
    return TRUE;
}

void install_close_handler()
{
    gdk_event_handler_set(close_or_dispatch, nullptr, nullptr);
}

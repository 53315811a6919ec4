#include "shell/camera_worker.h"

#include "acquisition/frame_hooks.h"

#include "camera/camera.h"
#include "shell/auto_exposure.h"
#include "shell/flags.h"
#include "shell/main_widgets.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// How long a worker with nothing to read sleeps when no request rings: the
// longest a request written without a ring (the end of the worker, the
// display back on) waits.
constexpr unsigned kIdleWaitMs = 100;

bool told_to_end()
{
    return CCD_comm_terminated.load() || auto_exposure_request_pending();
}

// The camera area's X window; 0 before the area is realised (the engine
// then reads frames with nowhere to draw them).
XID camera_area_window()
{
    if (ccdimage == nullptr)
        return 0;
    GdkWindow *window = gtk_widget_get_window(ccdimage);
    return window != nullptr ? GDK_WINDOW_XID(window) : 0;
}

void show_saturation_icon(bool on)
{
    gdk_threads_enter();
    if (img_saturation != nullptr) {
        if (on)
            gtk_widget_show(img_saturation);
        else
            gtk_widget_hide(img_saturation);
    }
    gdk_threads_leave();
}

} // namespace

gpointer CCD_comm_thread(gpointer data)
{
    InitCameraVariables();
    SetBeforeDisplayCallback(ccd_new_frame_callback);
    SetLivePassEndRequest(told_to_end);

    gdk_threads_enter();
    camera_worked = PlayCamera(camera_area_window()) != FALSE;
    gdk_threads_leave();

    bool saturated_seen = false;
    while (!CCD_comm_terminated && camera_worked) {
        // With the display off nobody sees the picture; the requests are
        // still served.
        if (!saver_flag)
            PollCameraDisplay();
        // The rings so far are for the requests read below.
        take_camera_rings();

        // Acknowledge only once the device is in the requested state: the
        // capture spins on os_freeze before it touches the stream. A pause
        // or resume the driver refuses stays unacknowledged and is tried
        // again on the next pass.
        const bool freeze = s_freeze;
        if (freeze != os_freeze && CameraPause(freeze))
            os_freeze = freeze;

        // Clear before reading the value, so a change written meanwhile is
        // applied on the next pass instead of being lost.
        if (s_integ_level_changed.exchange(false))
            SetExposure(s_integ_level);
        if (s_gain_changed.exchange(false))
            SetGain(s_gain);
        if (s_gamma_changed.exchange(false))
            SetGamma(s_gamma);
        serve_auto_exposure();

        const bool saturated = b_saturated;
        if (saturated != saturated_seen) {
            saturated_seen = saturated;
            show_saturation_icon(saturated);
        }

        // Paused or with the display off the device has nothing to give:
        // sleep until a request comes. Live, the poll itself blocks until a
        // frame or a request comes.
        if (camera_paused || saver_flag)
            wait_for_camera_request(kIdleWaitMs);
    }

    // A camera that never opened has no stream to stop (its descriptor is
    // still 0, standard input).
    if (camera_worked)
        StopCamera();
    return nullptr;
}

gpointer CLS_screen_thread(gpointer data)
{
    while (!CLS_screen_terminated) {
        if (camera_worked)
            PollCameraDisplay_one();
        g_usleep(30 * 1000);
    }
    return nullptr;
}

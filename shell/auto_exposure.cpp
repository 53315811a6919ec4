#include "shell/auto_exposure.h"

#include "camera/camera.h"
#include "camera/exposure_search.h"
#include "shell/flags.h"
#include "shell/live_values.h"
#include "shell/main_widgets.h"
#include "shell/osk.h"
#include "shell/screen_notes.h"
#include "shell/ui.h"
#include "shell/worker_handles.h"

#include <cstdio>
#include <string>

namespace {

// --- Camera worker -------------------------------------------------------

struct WorkerSearch {
    bool running = false;
    int gain = 0; // the gain the frames are measured at
    ExposureSearch search;
    gint64 deadline = 0;
} worker;

// A frame at `exposure` is due within one exposure (free run restarts on
// the change; a triggered pass is one exposure) and one frame period more;
// twice that and half a second is a camera that gives none.
gint64 frame_deadline(double exposure)
{
    return g_get_monotonic_time() + gint64((2.0 * exposure + 0.5) * G_USEC_PER_SEC);
}

void measure_at(double exposure)
{
    ArmExposureMeasure(exposure);
    worker.deadline = frame_deadline(exposure);
}

// The search is over by itself: the outcome for the GUI. A found
// exposure (or a limit) stays set while the GUI puts it into the entry;
// anything else goes back to the exposure in force.
void end_search(int outcome, double exposure)
{
    worker.running = false;
    DisarmExposureMeasure();
    const bool applies = outcome == int(ExposureOutcome::Found) || outcome == int(ExposureOutcome::TooBright) ||
                         outcome == int(ExposureOutcome::TooDark);
    SetExposure(applies ? exposure : s_integ_level.load());
    auto_exposure_found = exposure;
    auto_exposure_outcome = outcome;
    auto_exposure_ended = true;
}

// --- GUI thread ----------------------------------------------------------

// How often the GUI looks at the worker's answer: the screen goes on
// meanwhile, and the answer shows within a frame of the live view.
constexpr guint kLookMs = 30;
// The worker takes a request up within one pass of its loop (a live
// exposure gives way to it): longer is a worker that does not serve.
constexpr gint64 kTakeUpUs = 2 * G_USEC_PER_SEC;
// Ending waits for the worker's letting go no longer than this.
constexpr gint64 kEndWaitUs = G_USEC_PER_SEC;

guint look_source = 0;
gint64 requested_at = 0;

void show_camera_cursor(bool watch)
{
    GdkWindow *window = ccdimage != nullptr ? gtk_widget_get_window(ccdimage) : nullptr;
    if (window == nullptr)
        return;
    GdkCursor *cursor = watch ? gdk_cursor_new(GDK_WATCH) : nullptr;
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr)
        gdk_cursor_unref(cursor);
    gdk_flush();
}

// Stops looking and lets the worker go; the caller shows the outcome.
void stop_looking()
{
    if (look_source != 0) {
        g_source_remove(look_source);
        look_source = 0;
    }
    show_camera_cursor(false);
    s_auto_exposure = false;
    ring_camera_worker();
}

// The found exposure goes in as a typed one would: the entry's own checks,
// its hand-over to the camera and the settings file when it is remembered.
std::string apply_to_entry(double seconds)
{
    if (en_exposure == nullptr)
        return format_exposure(seconds);
    gtk_entry_set_text(GTK_ENTRY(en_exposure), format_exposure(seconds).c_str());
    return gtk_entry_get_text(GTK_ENTRY(en_exposure));
}

void show_outcome(int outcome, double found)
{
    switch (outcome) {
    case int(ExposureOutcome::Found):
        show_transient_note("Auto exposure: " + apply_to_entry(found) + " s");
        break;
    case int(ExposureOutcome::TooBright):
        apply_to_entry(found);
        show_transient_note("Auto exposure: the brightest bands saturate even at 0.001 s");
        break;
    case int(ExposureOutcome::TooDark):
        apply_to_entry(found);
        show_transient_note("Auto exposure: the brightest bands stay dark even at 30 s");
        break;
    case int(ExposureOutcome::GaveUp):
        show_transient_note("Auto exposure: no steady picture found; the exposure is kept");
        break;
    case kAutoExposureFrozen:
        show_transient_note("Auto exposure: not while the picture is frozen");
        break;
    case kAutoExposureChanged:
        show_transient_note("Auto exposure: ended, the exposure or gain was set meanwhile");
        break;
    default:
        show_transient_note("Auto exposure: the camera gave no picture in time; the exposure is kept");
        break;
    }
}

gboolean look_at_worker(gpointer)
{
    gdk_threads_enter();
    if (!auto_exposure_ended) {
        if (!os_auto_exposure && g_get_monotonic_time() - requested_at > kTakeUpUs) {
            stop_looking();
            show_transient_note("Auto exposure: the camera does not answer; the exposure is kept");
        }
        gdk_threads_leave();
        return look_source != 0;
    }
    const int outcome = auto_exposure_outcome;
    const double found = auto_exposure_found;
    look_source = 0;
    // The entry first: the worker, let go, keeps the exposure in force,
    // which is then the one found.
    show_outcome(outcome, found);
    stop_looking();
    gdk_threads_leave();
    return FALSE;
}

// Waits, the toolkit lock released, until the worker has let go of the
// last search (it serves within a pass; bounded all the same).
void wait_for_worker_letting_go()
{
    if (!os_auto_exposure)
        return;
    const gint64 deadline = g_get_monotonic_time() + kEndWaitUs;
    gdk_threads_leave();
    while (os_auto_exposure && g_get_monotonic_time() < deadline)
        g_usleep(2000);
    gdk_threads_enter();
}

gboolean camera_area_pressed(GtkWidget *, GdkEventButton *, gpointer)
{
    if (!auto_exposure_running())
        return FALSE;
    end_auto_exposure();
    return TRUE;
}

} // namespace

bool auto_exposure_running()
{
    return look_source != 0;
}

void start_auto_exposure()
{
    if (!camera_worked) {
        show_transient_note("Auto exposure: no camera");
        return;
    }
    if (look_source != 0)
        return;
    // A search ended just now may not be let go of yet.
    wait_for_worker_letting_go();
    if (os_auto_exposure) {
        show_transient_note("Auto exposure: the camera does not answer; the exposure is kept");
        return;
    }
    auto_exposure_ended = false;
    requested_at = g_get_monotonic_time();
    s_auto_exposure = true;
    ring_camera_worker();
    show_camera_cursor(true);
    look_source = g_timeout_add(kLookMs, look_at_worker, nullptr);
}

void end_auto_exposure()
{
    if (look_source == 0)
        return;
    stop_looking();
    wait_for_worker_letting_go();
    show_transient_note("Auto exposure: cancelled, the exposure is kept");
}

void install_auto_exposure(GtkWidget *camera_area)
{
    osk_set_auto_key(en_exposure, start_auto_exposure);
    gtk_widget_add_events(camera_area, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(camera_area, "button-press-event", G_CALLBACK(camera_area_pressed), nullptr);
}

bool auto_exposure_request_pending()
{
    return s_auto_exposure.load() != os_auto_exposure.load();
}

void serve_auto_exposure()
{
    if (!s_auto_exposure) {
        if (os_auto_exposure) {
            if (worker.running) {
                worker.running = false;
                DisarmExposureMeasure();
            }
            SetExposure(s_integ_level);
            os_auto_exposure = false;
        }
        return;
    }
    if (!os_auto_exposure) {
        os_auto_exposure = true;
        if (camera_paused) {
            end_search(kAutoExposureFrozen, s_integ_level);
            return;
        }
        worker.running = true;
        worker.gain = s_gain;
        auto_exposure_waited = 0.0;
        worker.search = start_exposure_search(s_integ_level, kSensorDarkLevel);
        measure_at(worker.search.exposure);
        return;
    }
    if (!worker.running)
        return;
    // Typed or stepped meanwhile, or the gain changed under the frames
    // measured: the operator's values win.
    if (exposure_sv != worker.search.exposure || s_gain != worker.gain) {
        end_search(kAutoExposureChanged, s_integ_level);
        return;
    }
    ExposureMeasure measure;
    if (TakeExposureMeasure(&measure)) {
        auto_exposure_waited = auto_exposure_waited + worker.search.exposure;
        printf("Auto exposure: 99.9%% at %.0f, %.3f%% saturated at %.3f s\n", measure.p999,
               measure.saturated_fraction * 100.0, worker.search.exposure);
        const ExposureStep step = next_exposure_step(worker.search, measure);
        if (step.outcome == ExposureOutcome::Measure)
            measure_at(step.exposure);
        else
            end_search(int(step.outcome), step.exposure);
        return;
    }
    if (g_get_monotonic_time() > worker.deadline || camera_paused)
        end_search(kAutoExposureNoFrame, s_integ_level);
}

#include "acquisition/capture_internal.h"

#include "acquisition/capture.h"
#include "acquisition/frame_hooks.h"
#include "cabinet/plc_link.h"
#include "camera/camera.h"
#include "camera/picture_steps.h"
#include "shell/worker_handles.h"
#include "shell/flags.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace capture_steps {

namespace {

// Short enough that an acknowledgement is seen at once, long enough that
// the waiting GUI thread leaves the cores to the workers it waits for.
constexpr gulong kAckPollMicroseconds = 1000;
// A pass serves a freeze within its drains, well under a second; a driver
// that refuses the pause or the resume must not hold the handler for ever.
// After this it goes on, and the worker keeps trying.
constexpr gint64 kFreezeAckLimitUs = 3 * G_USEC_PER_SEC;

// The camera worker serves s_freeze in every pass of its loop, which runs
// only while the camera is open.
bool camera_worker_serving()
{
    return CCD_comm_tag != nullptr && camera_worked && !CCD_comm_terminated;
}

// A worker that ended by itself (its port could not be set up) leaves its
// handle behind: only its running state says whether anyone serves.
bool plc_worker_serving()
{
    return PLC_comm_running && !PLC_comm_terminated;
}

void pause_unlocked(gulong microseconds)
{
    gdk_threads_leave();
    g_usleep(microseconds);
    gdk_threads_enter();
}

// A pause that keeps the screen drawn, a dialog a worker opens meanwhile
// included.
void pause_redrawing(gulong microseconds)
{
    run_pending_redraws();
    pause_unlocked(microseconds);
}

constexpr gint64 kNoDeadline = G_MAXINT64;

void wait_unlocked(const std::atomic<bool> &ack, const std::atomic<bool> &request, bool (*serving)(),
                   gint64 deadline = kNoDeadline)
{
    while (ack != request && serving() && g_get_monotonic_time() < deadline)
        pause_redrawing(kAckPollMicroseconds);
}

} // namespace

void wait_freeze_taken_running_events()
{
    const gint64 deadline = g_get_monotonic_time() + kFreezeAckLimitUs;
    while (os_freeze != s_freeze && camera_worker_serving() && g_get_monotonic_time() < deadline) {
        if (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        else
            pause_unlocked(kAckPollMicroseconds);
    }
}

bool wait_freeze_taken()
{
    const gint64 deadline = g_get_monotonic_time() + kFreezeAckLimitUs;
    while (os_freeze != s_freeze && camera_worker_serving() && g_get_monotonic_time() < deadline)
        pause_unlocked(kAckPollMicroseconds);
    return os_freeze == s_freeze;
}

void wait_bg_led_applied()
{
    // A PLC that is silent or refuses the write never acknowledges: past
    // the time a working one can take, go on without it. Its error dialog
    // tells the operator.
    wait_unlocked(os_bg_led, s_bg_led, plc_worker_serving, g_get_monotonic_time() + plc_acknowledge_wait_us());
}

void sleep_unlocked(unsigned milliseconds)
{
    constexpr gint64 kSliceUs = 10000;
    const gint64 end = g_get_monotonic_time() + gint64(milliseconds) * 1000;
    for (gint64 left = end - g_get_monotonic_time(); left > 0; left = end - g_get_monotonic_time())
        pause_redrawing(gulong(std::min(left, kSliceUs)));
}

guint16 *new_still_buffer()
{
    return static_cast<guint16 *>(g_malloc0(kStillBufferSamples * sizeof(guint16)));
}

guint16 *still_from_16bit_exposure(double seconds)
{
    freeze_pixbuf_16bit = OneShotCapture_16bit(seconds);
    if (freeze_pixbuf_16bit == nullptr)
        return nullptr;
    guint16 *still = new_still_buffer();
    rotate_cclock_16bit(still, freeze_pixbuf_16bit, kSensorWidth, kSensorHeight, i_mask_size);
    g_free(freeze_pixbuf_16bit);
    freeze_pixbuf_16bit = nullptr;
    return still;
}

guint16 *gamma_copy(const guint16 *still, double gamma)
{
    guint16 *copy = new_still_buffer();
    const size_t n = size_t(GetLastRAWImage_width()) * size_t(GetLastRAWImage_height());
    std::memcpy(copy, still, n * sizeof(guint16));
    negative_gamma_12bit(copy, n, false, gamma);
    return copy;
}

} // namespace capture_steps

// The capture button: one still, or in the multiple-exposure mode a
// bracketed series, handed to the preview and save path.
#include "acquisition/capture.h"
#include "acquisition/capture_internal.h"

#include "acquisition/frame_hooks.h"
#include "camera/camera.h"
#include "saving/savefile.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/image_button.h"
#include "shell/main_widgets.h"

using namespace capture_steps;

const char *const kBgLedQuestionMarkup =
    "<span foreground=\"white\">Do you want to turn on BG-LED for Multiple Capture?</span>";
const char *const kCameraNotPausedMarkup = "<span foreground=\"white\">The camera could not be paused.</span>";

namespace {

constexpr unsigned kBgLedSettleMs = 300;

// Hands a still to the save path and releases it. A still the camera did
// not deliver has nothing to show: no preview opens.
void save_and_release(guint16 *&still)
{
    if (still == nullptr)
        return;
    saveFileFunction_16bit(still);
    g_free(still);
    still = nullptr;
}

void single_capture()
{
    if (s_freeze) {
        // The frozen still stays for further captures; each one gets the
        // gamma set now, and then the stamps, which the curve would bend.
        if (freeze_pixbuf != nullptr) {
            freeze_pixbuf_clicked = gamma_copy(freeze_pixbuf, gamma_factor);
            stamp_info_16bit(freeze_pixbuf_clicked, GetLastRAWImage_width(), GetLastRAWImage_height());
            save_and_release(freeze_pixbuf_clicked);
        }
        return;
    }
    if (s_integ_level > kStill16bitThreshold) {
        freeze_pixbuf = still_from_16bit_exposure(s_integ_level);
        if (freeze_pixbuf != nullptr)
            ccd_new_frame_16bit_callback(freeze_pixbuf, GetLastRAWImage_width(), GetLastRAWImage_height());
    } else {
        // The live frame already carries the negative and the stamps.
        freeze_pixbuf = GetRAW8Image();
    }
    save_and_release(freeze_pixbuf);
}

void switch_bg_led_on()
{
    s_bg_led = true;
    mj_btn_set_on(btn_bg_led, true);
    wait_bg_led_applied();
    // The panel takes a moment to reach its full light.
    sleep_unlocked(kBgLedSettleMs);
}

// The series runs with the live feed stopped and gives back the freeze and
// the lights as they were.
void multiple_capture()
{
    bool old_bg_led = s_bg_led;
    if (s_freeze)
        bg_led_held_for_freeze();

    // While frozen with the BG-LED off, the operator is asked whether the
    // series wants it on.
    if (s_freeze && !s_bg_led) {
        if (!s_led && !s_white_plate) {
            if (run_red_question(kBgLedQuestionMarkup) != GTK_RESPONSE_YES)
                return;
            switch_bg_led_on();
            old_bg_led = b_freeze_bgled;
        } else if (b_freeze_bgled) {
            if (run_red_question(kBgLedQuestionMarkup) == GTK_RESPONSE_YES)
                switch_bg_led_on();
            old_bg_led = true;
        }
    }

    const bool old_freeze = s_freeze;
    s_freeze = true;
    ring_camera_worker();
    if (wait_freeze_taken()) {
        // The stills of the series pass through the frame the screen shows.
        KeepShownFrame();
        multi_capture();
        RestoreShownFrame();
    } else {
        // With the stream still running the live poll would read the device
        // between the series' stills and take their frames: no series. The
        // view goes on as it was.
        s_freeze = old_freeze;
        ring_camera_worker();
        set_root_cursor(GDK_LEFT_PTR);
        run_red_message(GTK_BUTTONS_CLOSE, kCameraNotPausedMarkup);
    }

    s_freeze = old_freeze;
    ring_camera_worker();
    if (old_freeze) {
        CameraPauseResume();
        CameraPauseResume();
    }

    s_bg_led = old_bg_led;
    mj_btn_set_on(btn_bg_led, old_bg_led);
    if (s_freeze && b_freeze_bgled)
        s_bg_led = false;
}

} // namespace

gboolean capture_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    set_root_cursor(GDK_WATCH);
    run_pending_events();
    mj_btn_set_on(btn_capture, true);

    if (b_exp_mode)
        multiple_capture();
    else
        single_capture();

    mj_btn_set_on(btn_capture, false);
    // The save path puts the arrow back; a capture that never reached it
    // (no still, the question answered No) must not leave the watch.
    set_root_cursor(GDK_LEFT_PTR);
    return TRUE;
}

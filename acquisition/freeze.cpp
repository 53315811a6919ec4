// Freeze and unfreeze: the view held on a still, with the BG-LED off
// meanwhile.
#include "acquisition/capture.h"
#include "acquisition/capture_internal.h"

#include "acquisition/frame_hooks.h"
#include "camera/camera.h"
#include "shell/flags.h"
#include "shell/image_button.h"
#include "shell/main_widgets.h"
#include "shell/screen_notes.h"

using namespace capture_steps;

guint16 *freeze_pixbuf = nullptr;
guint16 *freeze_pixbuf_16bit = nullptr;
guint16 *freeze_pixbuf_clicked = nullptr;
gboolean b_freeze_bgled = FALSE;
gboolean freeze_run_flag = FALSE;

namespace {

constexpr int kMax12bit = 4095;

// The frozen still is the picture the operator studies: taken at the
// current exposure, as the live view would show it at that moment, but
// without its stamps, which each capture of it puts on after its curve.
guint16 *take_frozen_still()
{
    guint16 *still = s_integ_level > kStill16bitThreshold ? still_from_16bit_exposure(s_integ_level)
                                                          : GetRAW8Image_freeze();
    if (still != nullptr)
        frozen_still_hook(still, GetLastRAWImage_width(), GetLastRAWImage_height());
    return still;
}

void unfreeze()
{
    s_freeze = false;
    ring_camera_worker();
    wait_freeze_taken_running_events();
    mj_btn_set_on(btn_freeze, false);
    show_frozen_mark(false);
    CameraPauseResume();
    CameraPauseResume();
    g_free(freeze_pixbuf);
    freeze_pixbuf = nullptr;

    gtk_widget_hide(btn_bg_led_disable);
    if (bg_led_held_for_freeze()) {
        mj_btn_set_on(btn_bg_led_disable, false);
        b_freeze_bgled = FALSE;
        s_bg_led = true;
    } else {
        mj_btn_set_on(btn_bg_led_disable, true);
    }
}

void freeze()
{
    s_freeze = true;
    ring_camera_worker();
    wait_freeze_taken_running_events();
    mj_btn_set_on(btn_freeze, true);
    show_frozen_mark(true);

    g_rw_lock_writer_lock(&freeze_lock);
    // Never two frozen stills: one left over would be lost here.
    g_free(freeze_pixbuf);
    freeze_pixbuf = take_frozen_still();
    g_rw_lock_writer_unlock(&freeze_lock);

    // The indicator covers the BG-LED button while frozen: pressed when the
    // light was on and is held off for the freeze.
    gtk_widget_show(btn_bg_led_disable);
    if (s_bg_led) {
        mj_btn_set_on(btn_bg_led_disable, true);
        b_freeze_bgled = TRUE;
        s_bg_led = false;
    } else {
        mj_btn_set_on(btn_bg_led_disable, false);
        b_freeze_bgled = FALSE;
    }
}

} // namespace

bool capture_steps::bg_led_held_for_freeze()
{
    // The BG-LED button keeps showing the wish while the freeze holds the
    // light itself off; its shut-off ends the wish (the button goes off)
    // without a word to the freeze. Brought back then, the light would burn
    // behind a button showing it off, with no countdown left to end it.
    if (b_freeze_bgled && gtk_widget_get_state(btn_bg_led) != GTK_STATE_ACTIVE) {
        b_freeze_bgled = FALSE;
        mj_btn_set_on(btn_bg_led_disable, false);
    }
    return b_freeze_bgled;
}

void frozen_still_hook(guint16 *still, gint width, gint height)
{
    g_return_if_fail(still != NULL);
    if (width <= 0 || height <= 0)
        return;
    if (b_reversed) {
        const size_t n = size_t(width) * size_t(height);
        for (size_t i = 0; i < n; i++)
            still[i] = guint16(kMax12bit - (still[i] > kMax12bit ? kMax12bit : still[i]));
    }
}

gboolean freeze_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    if (freeze_run_flag)
        return FALSE;
    freeze_run_flag = TRUE;
    set_root_cursor(GDK_WATCH);
    b_saturated_freeze = b_saturated.load();

    if (s_freeze)
        unfreeze();
    else
        freeze();

    set_root_cursor(GDK_LEFT_PTR);
    freeze_run_flag = FALSE;
    return TRUE;
}

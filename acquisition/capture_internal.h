// The steps that freeze, capture and the multiple capture share. Inside
// the capture module only.
#pragma once

#include "shell/ui.h"

#include <gtk/gtk.h>

namespace capture_steps {

// Called holding the toolkit lock, as the button handlers run. A request
// that no worker is there to serve (the camera never opened, the worker
// ended) is not waited for: nothing would ever acknowledge it. Nor is a
// freeze for longer than a few seconds: a driver refusing the pause or the
// resume leaves it unacknowledged while the worker tries again.
//
// Freeze's wait for os_freeze: pending events are run meanwhile, so the
// window stays live (and a second freeze press is seen and refused).
void wait_freeze_taken_running_events();
// Capture's waits for os_freeze and os_bg_led: only redraws are run (the
// capture's own state must not change under it, so touches wait), and the
// toolkit lock is let go between the tests, since the workers take it to
// show or hide their icons before they come round to the acknowledgement.
// The BG-LED is waited for no longer than a working PLC takes
// (plc_acknowledge_wait_us); then the capture goes on without it. The
// freeze wait says whether the camera worker took the freeze.
bool wait_freeze_taken();
void wait_bg_led_applied();
// A sleep without the toolkit lock, redrawing as the waits do.
void sleep_unlocked(unsigned milliseconds);

// b_freeze_bgled, brought up to date first: a BG-LED held off for the
// freeze whose shut-off has fired meanwhile is no longer held, and is not
// to come back with the unfreeze.
bool bg_led_held_for_freeze();

// A zeroed still buffer (kStillBufferSamples samples); g_free releases it.
guint16 *new_still_buffer();
// One 12-bit exposure of `seconds`, turned into a still buffer cut to the
// mask band (no hook applied); null when the camera delivered no frame.
guint16 *still_from_16bit_exposure(double seconds);
// A new still buffer holding the gamma curve of the band's samples of
// `still`.
guint16 *gamma_copy(const guint16 *still, double gamma);

} // namespace capture_steps

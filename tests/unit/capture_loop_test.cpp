// Fifty captures in a row through every way a capture can end: saved, the
// preview cancelled or printed, the save window cancelled, no still from the
// camera, captures while frozen, series saved after a change of mind.
// Every still buffer, pixbuf and window is given back: the sanitizer build
// of the test command runs this under LeakSanitizer, which fails the
// program on any leak at its exit (and ThreadSanitizer watches the workers
// meanwhile).
//
// GoogleTest first: the X headers' macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "acquisition/capture.h"
#include "camera/camera.h"
#include "saving/image_types.h"
#include "settings/settings.h"
#include "shell/camera_worker.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "sim/virtual_camera.h"
#include "tests/support/capture_flow.h"
#include "tests/support/gui_util.h"
#include "tests/support/temp_root.h"
#include "tests/unit/toolkit_environment.h"

#include <string>

namespace {

::testing::Environment *const toolkit = add_toolkit_environment();

constexpr int kCaptures = 50;
constexpr int kTimeoutMs = 30000;

// How the operator ends one capture.
enum class Ending { Saved, PreviewCancelled, PreviewPrinted, SaveCancelled, NoStill };

struct Round {
    double exposure;
    bool frozen;
    bool multiple;
    Ending ending;
    int type, bits;
};

// Ten kinds of capture, taken five times each.
const Round kRounds[] = {
    {0.010, false, false, Ending::Saved, IMG_TYPE_TIFF, 1},
    {0.070, false, false, Ending::Saved, IMG_TYPE_PNG, 1},
    {0.010, false, false, Ending::PreviewCancelled, IMG_TYPE_TIFF, 1},
    {0.070, false, false, Ending::SaveCancelled, IMG_TYPE_TIFF, 1},
    {0.010, true, false, Ending::Saved, IMG_TYPE_BMP, 0},
    {0.070, true, false, Ending::Saved, IMG_TYPE_JPEG, 0},
    {0.010, false, true, Ending::Saved, IMG_TYPE_TIFF, 0},
    {0.070, false, false, Ending::NoStill, IMG_TYPE_TIFF, 1},
    {0.070, true, true, Ending::Saved, IMG_TYPE_PNG, 0},
    {0.010, false, false, Ending::PreviewPrinted, IMG_TYPE_TIFF, 1},
};
constexpr int kKinds = sizeof kRounds / sizeof kRounds[0];

} // namespace

TEST(CaptureLoop, FiftyCapturesGiveBackEverythingTheyTook)
{
    TempRoot root;
    // Each still first looks for a frame left over from the live view; the
    // simulated camera's slowest free-run frame comes within 1/15 s, so a
    // look of 70 ms instead of 200 still finds any left over.
    still_timing.leftover_wait_ms = 70;
    gdk_threads_enter();
    start_capture_cabinet();
    ASSERT_TRUE(camera_worked);

    int saved = 0;
    for (int n = 0; n < kCaptures; n++) {
        const Round &r = kRounds[n % kKinds];
        SCOPED_TRACE(testing::Message() << "capture " << n);
        set_live_exposure(r.exposure);
        if (r.frozen) {
            ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
            ASSERT_NE(freeze_pixbuf, nullptr);
        }
        b_exp_mode = r.multiple ? 1 : 0;
        virtual_camera_set_no_frames(r.ending == Ending::NoStill);

        CaptureFlow flow;
        const std::string name = "LOOP" + std::to_string(n);
        if (r.multiple) {
            // A change of mind first: the preview of frame 1 is cancelled.
            flow.series_steps = {{SeriesStep::Choose, 1}, {SeriesStep::Choose, 4}};
            flow.preview_answers = {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK};
        } else if (r.ending == Ending::PreviewCancelled) {
            flow.preview_answers = {GTK_RESPONSE_CANCEL};
        } else if (r.ending == Ending::PreviewPrinted) {
            flow.preview_answers = {GTK_RESPONSE_APPLY};
        } else if (r.ending != Ending::NoStill) {
            flow.preview_answers = {GTK_RESPONSE_OK};
        }
        if (r.ending == Ending::Saved || r.ending == Ending::SaveCancelled)
            flow.saves = {{name, r.type, r.bits, r.ending == Ending::Saved}};

        // A frozen BG-LED question never comes: no frozen series runs with
        // all lights off here, the room light is on for those.
        s_led = r.frozen && r.multiple;
        EXPECT_TRUE(capture_clicked(btn_capture, nullptr, nullptr));
        s_led = false;

        EXPECT_EQ(flow.unexpected, 0);
        for (const std::string &m : flow.messages)
            ADD_FAILURE() << "unasked-for message: " << m;
        EXPECT_TRUE(flow.preview_answers.empty() && flow.saves.empty() && flow.series_steps.empty())
            << "the capture ended before the operator was done";
        EXPECT_EQ(flow.saved.size(), r.ending == Ending::Saved ? 1u : 0u);
        saved += int(flow.saved.size());
        EXPECT_EQ(multi_capture_dialog, nullptr);

        virtual_camera_set_no_frames(false);
        if (r.frozen) {
            ASSERT_TRUE(freeze_clicked(btn_freeze, nullptr, nullptr));
            EXPECT_EQ(freeze_pixbuf, nullptr);
        }
        ASSERT_TRUE(wait_until([] { return os_freeze == s_freeze; }, kTimeoutMs));
    }
    EXPECT_EQ(saved, 30);

    b_exp_mode = 0;
    stop_capture_cabinet();
    gdk_threads_leave();
    still_timing = kStillRealTiming;
}

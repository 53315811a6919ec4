// The camera engine used as the program uses it: the camera worker polling,
// the display-refresh worker putting the picture, and the GUI thread taking
// stills meanwhile. Run under ThreadSanitizer as well, which checks the
// lock order (polling before display) and the data the threads share.
//
// GoogleTest comes first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "camera/camera_controls.h"
#include "camera/exposure_search.h"
#include "platform/video_device.h"
#include "shell/flags.h"
#include "sim/virtual_camera.h"
#include "tests/support/temp_root.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

std::atomic<int> g_frames{0};

void count_frame(guchar *, gint, gint, gboolean)
{
    g_frames++;
}

class EngineThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        virtual_camera_reset();
        video_device_set_ops(virtual_camera_ops());
        camera_paused = false;
        exposure_running = 0.0;
        s_freeze = false;
        i_mask_size = 50.0;
        // Frames of this test's camera only: no still is made before one.
        g_frames = 0;
        fflush(stdout);
        testing::internal::CaptureStdout();
        InitCameraVariables();
        SetBeforeDisplayCallback(count_frame);
        played_ = PlayCamera(0);
    }

    void TearDown() override
    {
        if (cam_fd > 0) {
            StopCamera();
            video_close(cam_fd);
        }
        cam_fd = 0;
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        virtual_camera_reset();
        video_device_set_ops(nullptr);
    }

    gboolean played_ = FALSE;
    TempRoot root_;
};

// Waits up to a few seconds for the worker to show more frames.
bool frames_pass(int beyond)
{
    for (int i = 0; i < 5000 && g_frames <= beyond; i++)
        g_usleep(1000);
    return g_frames > beyond;
}

TEST_F(EngineThreadsTest, StillsTakenWhileTheWorkersRunLeaveTheLiveViewRunning)
{
    ASSERT_TRUE(played_);
    // The trigger regime, where long stills are taken.
    ASSERT_TRUE(SetExposure(0.07));
    std::atomic<bool> stop{false};
    std::thread camera_worker([&] {
        while (!stop) {
            PollCameraDisplay();
            g_usleep(100);
        }
    });
    std::thread refresh_worker([&] {
        while (!stop) {
            PollCameraDisplay_one();
            g_usleep(3000);
        }
    });

    ASSERT_TRUE(frames_pass(0));
    for (int i = 0; i < 2; i++) {
        guint16 *raw = OneShotCapture_16bit(0.07);
        EXPECT_NE(raw, nullptr);
        g_free(raw);
        GdkPixbuf *still = GetStillImage();
        ASSERT_NE(still, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_height(still), GetLastRAWImage_height());
        g_object_unref(still);
        guint16 *raw8 = GetRAW8Image();
        EXPECT_NE(raw8, nullptr);
        g_free(raw8);
        const int seen = g_frames;
        EXPECT_TRUE(frames_pass(seen)) << "the live view stopped after a still";
    }

    stop = true;
    camera_worker.join();
    refresh_worker.join();
    EXPECT_EQ(virtual_camera_state().pixelformat, uint32_t(V4L2_PIX_FMT_GREY));
}

TEST_F(EngineThreadsTest, PauseAndResumeOnTheWorkerWhileTheGuiReadsTheFrame)
{
    ASSERT_TRUE(played_);
    ASSERT_TRUE(SetExposure(0.01));
    std::atomic<bool> stop{false};
    std::thread camera_worker([&] {
        bool paused = false;
        while (!stop) {
            PollCameraDisplay();
            const bool freeze = s_freeze;
            if (freeze != paused) {
                CameraPause(freeze);
                paused = freeze;
                os_freeze = freeze;
            }
            g_usleep(100);
        }
    });

    ASSERT_TRUE(frames_pass(0));
    for (int i = 0; i < 3; i++) {
        s_freeze = true;
        while (!os_freeze)
            g_usleep(100);
        guint16 *frozen = GetRAW8Image_freeze();
        EXPECT_NE(frozen, nullptr);
        g_free(frozen);
        s_freeze = false;
        while (os_freeze)
            g_usleep(100);
        EXPECT_TRUE(frames_pass(g_frames));
    }
    stop = true;
    camera_worker.join();
}

} // namespace

namespace {

// Polls as the camera worker does until the armed measurement is handed
// over (or about two seconds pass).
bool poll_until_measured(ExposureMeasure &m)
{
    for (int i = 0; i < 400; i++) {
        PollCameraDisplay();
        if (TakeExposureMeasure(&m))
            return true;
        g_usleep(5000);
    }
    return false;
}

} // namespace

// The automatic exposure measures the first frame taken wholly at the
// exposure it asked for: frames at the old exposure already waiting in the
// driver's queue are shown, never measured. At 0.005 s the simulated gel's
// brightest part sits at half scale; at 0.05 s it saturates.
TEST_F(EngineThreadsTest, ExposureMeasureTakesOnlyAFrameTakenWhollyAtTheNewExposure)
{
    ASSERT_TRUE(played_);
    ExposureMeasure at_old;
    ArmExposureMeasure(0.005);
    ASSERT_TRUE(poll_until_measured(at_old));
    EXPECT_LT(at_old.saturated_fraction, 0.0005);

    // Frames at 0.005 s fall due while nobody looks: they fill the queue.
    g_usleep(150 * 1000);
    ArmExposureMeasure(0.050);
    ExposureMeasure at_new;
    const int before = g_frames;
    ASSERT_TRUE(poll_until_measured(at_new));
    EXPECT_GT(g_frames, before + 1) << "no frame was waiting at the old exposure: the test shows nothing";
    EXPECT_GT(at_new.saturated_fraction, 0.001) << "a frame at the old exposure was measured";
    // Handed over once.
    EXPECT_FALSE(TakeExposureMeasure(&at_new));
}

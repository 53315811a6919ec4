// The camera engine's setters and their argument checks, on the simulated
// camera, without a display: the engine's buffers and X connection are not
// needed for them.
//
// GoogleTest comes first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "camera/camera.h"
#include "camera/camera_controls.h"
#include "platform/video_device.h"
#include "sim/virtual_camera.h"
#include "tests/support/temp_root.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Checks each setter by its return value, the engine variable it changes, the controls that reach
// the simulated camera and the messages logged under "camera". The fixture routes those messages
// into a list and puts the simulated device in place of the real one. Exposure and gamma only
// change variables, while gain goes to the device at once, so its tests must call open_camera
// first. That call also empties both records, and what a test finds there afterwards comes from
// its own calls.
struct Logged {
    GLogLevelFlags level;
    std::string message;
};

// The engine keeps its state in globals, so the fixture resets what these tests touch; otherwise
// one test's exposure, gamma or open device would carry over into the next.
class SettersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GLib passes a message marked fatal only to handlers registered with G_LOG_FLAG_FATAL,
        // hence the extra flag. The fixture itself is the user data, so the handler must be
        // removed before the fixture goes.
        handler_ = g_log_set_handler("camera", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
                                     &SettersTest::record, this);
        virtual_camera_reset();
        video_device_set_ops(virtual_camera_ops());
        exposure_sv = CCD_EXPOSURE_MIN;
        gamma_factor = 1.0;
    }

    void TearDown() override
    {
        // Stopping and closing come before the device operations are reset, so that they still
        // reach the simulated camera that was opened.
        if (cam_fd > 0) {
            StopCamera();
            video_close(cam_fd);
        }
        cam_fd = 0;
        virtual_camera_reset();
        video_device_set_ops(nullptr);
        g_log_remove_handler("camera", handler_);
    }

    // The device open and streaming, with nothing recorded yet.
    void open_camera()
    {
        // Flushing before the capture keeps earlier output out of it, and flushing before its end
        // brings in what stdio still holds. The captured text is dropped.
        fflush(stdout);
        testing::internal::CaptureStdout();
        const gboolean played = PlayCamera(0);
        fflush(stdout);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(played);
        virtual_camera_clear_controls();
        logged.clear();
    }

    // Static because GLib takes a plain function pointer; the fixture comes back through the last
    // argument.
    static void record(const gchar *, GLogLevelFlags level, const gchar *message, gpointer self)
    {
        // The mask strips the fatal and recursion flags, so tests can compare the level with a
        // plain G_LOG_LEVEL value.
        static_cast<SettersTest *>(self)->logged.push_back(
            Logged{static_cast<GLogLevelFlags>(level & G_LOG_LEVEL_MASK), message});
    }

    std::vector<Logged> logged;
    guint handler_ = 0;
    TempRoot root_;
};

TEST_F(SettersTest, ExposureWithinItsLimitsIsStoredForTheNextFrame)
{
    open_camera();
    for (double value : {0.001, 0.065, 0.066, 1.0, 30.0}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(SetExposure(value));
        EXPECT_EQ(exposure_sv, value);
    }
    EXPECT_TRUE(logged.empty());
    // Nothing goes to the camera here: the poll applies it.
    EXPECT_TRUE(virtual_camera_controls().empty());
}

// 0.0009 and 30.001 lie just outside the accepted 0.001 and 30.0. NaN fails every comparison, so a
// check written as the range to accept refuses it too. No camera is opened, since the setter needs
// none.
TEST_F(SettersTest, ExposureOutsideItsLimitsIsACriticalAndChangesNothing)
{
    ASSERT_TRUE(SetExposure(0.5));
    for (double value : {0.0009, 30.001, 0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(value);
        logged.clear();
        EXPECT_FALSE(SetExposure(value));
        EXPECT_EQ(exposure_sv, 0.5);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].level, G_LOG_LEVEL_CRITICAL);
        // GLib builds this text from the function's name and the source of the condition, so
        // rewording the check in SetExposure changes the message.
        EXPECT_EQ(logged[0].message,
                  "SetExposure: assertion 'value >= CCD_EXPOSURE_MIN && value <= CCD_EXPOSURE_MAX' failed");
    }
}

TEST_F(SettersTest, GainWithinItsLimitsGoesToTheCameraAtOnce)
{
    open_camera();
    for (int value : {0, 128, 255}) {
        SCOPED_TRACE(value);
        // Cleared for each value, so the single entry below belongs to this call.
        virtual_camera_clear_controls();
        EXPECT_TRUE(SetGain(value));
        const std::vector<VirtualCameraControl> sent = virtual_camera_controls();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, uint32_t(V4L2_CID_GAIN));
        EXPECT_EQ(sent[0].value, value);
        EXPECT_EQ(virtual_camera_state().gain, value);
    }
    EXPECT_TRUE(logged.empty());
}

TEST_F(SettersTest, GainOutsideItsLimitsIsACriticalAndSendsNothing)
{
    open_camera();
    for (int value : {-1, 256}) {
        SCOPED_TRACE(value);
        logged.clear();
        EXPECT_FALSE(SetGain(value));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].level, G_LOG_LEVEL_CRITICAL);
        EXPECT_EQ(logged[0].message, "SetGain: assertion 'value >= CCD_GAIN_MIN && value <= CCD_GAIN_MAX' failed");
    }
    // Checked once after the loop: nothing clears the record in between, so it covers both values.
    EXPECT_TRUE(virtual_camera_controls().empty());
}

// The value is within the limits and the device refuses it, so the log shows a warning and not a
// critical. The message carries its own line end.
TEST_F(SettersTest, ARefusedGainIsLoggedWithItsValue)
{
    open_camera();
    virtual_camera_refuse_control(V4L2_CID_GAIN);
    EXPECT_FALSE(SetGain(77));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, G_LOG_LEVEL_WARNING);
    EXPECT_EQ(logged[0].message, "Set GAIN failed! (77)\n");
}

TEST_F(SettersTest, GammaIsGivenInTenths)
{
    struct Case {
        gint tenths;
        double factor;
    };
    for (const Case &c : {Case{24, 2.4}, Case{1, 0.1}, Case{10, 1.0}, Case{15, 1.5}}) {
        SCOPED_TRACE(c.tenths);
        SetGamma(c.tenths);
        // Compares within a few rounding steps, because 24 * 0.1 and 24 / 10.0 differ in the last
        // bit and either is a fair 2.4.
        EXPECT_DOUBLE_EQ(gamma_factor, c.factor);
    }
    EXPECT_TRUE(virtual_camera_controls().empty());
}

TEST_F(SettersTest, PollingACameraNeverOpenedIsACritical)
{
    // Zero stands for no open camera, which is why TearDown sets it back after closing.
    ASSERT_EQ(cam_fd, 0);
    EXPECT_FALSE(PollCameraDisplay());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, G_LOG_LEVEL_CRITICAL);
    EXPECT_EQ(logged[0].message, "PollCameraDisplay: assertion 'cam_fd' failed");
}

} // namespace

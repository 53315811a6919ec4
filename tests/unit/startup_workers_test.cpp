// The workers as start-up starts them and shutdown stops them: the real
// main window, the simulated camera and the stand-in printer, through a
// main loop run the program's way.
#include <gtest/gtest.h>

#include "images/images.h"
#include "platform/video_device.h"
#include "shell/camera_worker.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "shell/monitor.h"
#include "shell/startup.h"
#include "shell/usb_worker.h"
#include "sim/virtual_camera.h"
#include "tests/support/temp_root.h"
#include "tests/unit/toolkit_environment.h"

#include "camera/camera.h"

#include <chrono>
#include <cstdlib>

namespace {

::testing::Environment *const toolkit = add_toolkit_environment();

const char kMounts[] = "/dev/root / ext4 rw 0 0\n/dev/sda1 /usbdisk vfat rw 0 0\n";

struct StartupRun {
    std::chrono::steady_clock::time_point deadline;
    bool running = false; // every worker did its first job
    bool saturation_requested = false;
};

bool workers_running()
{
    return camera_worked && virtual_camera_state().frames_delivered > 0 &&
           gtk_widget_get_visible(img_usb_print) && gtk_widget_get_visible(img_usb_disk);
}

// Polls, the way a test can, until the workers are all at work; then asks
// the camera worker for the saturation icon, so that it may be waiting for
// the toolkit lock right when shutdown starts, and ends the loop.
gboolean watch_run(gpointer data)
{
    auto *run = static_cast<StartupRun *>(data);
    gdk_threads_enter();
    run->running = workers_running();
    const bool timed_out = std::chrono::steady_clock::now() > run->deadline;
    if (run->running || timed_out) {
        b_saturated = true;
        run->saturation_requested = true;
        gtk_main_quit();
    }
    gdk_threads_leave();
    return run->running || timed_out ? FALSE : TRUE;
}

} // namespace

TEST(StartupWorkers, StartUpStartsEveryWorkerAndShutdownStopsThemAll)
{
    TempRoot root;
    root.write("/proc/mounts", kMounts);
    setenv("P95D_SPOOL", root.path("/tmp").c_str(), 1);
    unsetenv("P95D_ABSENT");
    unsetenv("P95D_FAIL");
    virtual_camera_reset();
    video_device_set_ops(virtual_camera_ops());
    reset_shared_flags();
    b_saturated = false;

    gdk_threads_enter();
    initialize_images();
    createMainWindow();

    StartupRun run;
    run.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    gtk_init_add(init_status, nullptr);
    gtk_quit_add(1, destroy_app, nullptr);
    g_timeout_add(10, watch_run, &run);
    gtk_main();
    // destroy_app has run: every worker is joined, the monitor removed.
    EXPECT_TRUE(run.running) << "not every worker got to work";
    EXPECT_TRUE(run.saturation_requested);
    EXPECT_EQ(CCD_comm_tag, nullptr);
    EXPECT_EQ(CLS_screen_tag, nullptr);
    EXPECT_EQ(USB_detect_tag, nullptr);
    EXPECT_EQ(dpms_monitor_tag, 0u);
    EXPECT_TRUE(CCD_comm_terminated);
    EXPECT_TRUE(CLS_screen_terminated);
    EXPECT_TRUE(USB_detect_terminated);
    // The camera worker stopped the camera on its way out.
    EXPECT_FALSE(virtual_camera_state().streaming);
    gdk_threads_leave();

    video_device_set_ops(nullptr);
    virtual_camera_reset();
    unsetenv("P95D_SPOOL");
}

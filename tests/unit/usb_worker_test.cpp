// The USB presence worker: printer icon from the one probe at start, disk
// icon from the mount table.
//
// The mount table is a named pipe here, so every pass of the worker meets
// the test: the worker's open waits until the test hands it that pass's
// table. What the icons show when a pass begins is what the worker made of
// the pass before, which is the promise: an icon follows the table at the
// next read, within the worker's half-second period. The tests shorten the
// period to a few milliseconds (the passes meet the test all the same); one
// keeps the real one.
#include "shell/main_window.h"
#include "shell/usb_worker.h"
#include "shell/workers.h"
#include "tests/support/temp_root.h"
#include "tests/unit/toolkit_environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

::testing::Environment *const toolkit = add_toolkit_environment();

const std::string kRootLine = "/dev/root / ext4 rw,relatime 0 0\n";
const std::string kUsbLine = "/dev/sda1 /usbdisk vfat rw,relatime 0 0\n";

struct Icons {
    bool printer;
    bool disk;
};

class UsbWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::make_unique<TempRoot>();
        fifo_ = root_->path("/proc/mounts");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        setenv("P95D_SPOOL", root_->path("/tmp").c_str(), 1);
        unsetenv("P95D_ABSENT");
        unsetenv("P95D_FAIL");
        gdk_threads_enter();
        img_usb_print = GTK_WIDGET(g_object_ref_sink(gtk_image_new()));
        img_usb_disk = GTK_WIDGET(g_object_ref_sink(gtk_image_new()));
        gdk_threads_leave();
        usb_detect_period_us = 5 * 1000;
    }

    void TearDown() override
    {
        stop();
        gdk_threads_enter();
        g_object_unref(img_usb_print);
        g_object_unref(img_usb_disk);
        img_usb_print = img_usb_disk = nullptr;
        gdk_threads_leave();
        unsetenv("P95D_ABSENT");
        unsetenv("P95D_FAIL");
        unsetenv("P95D_SPOOL");
        usb_detect_period_us = kUsbDetectRealPeriodUs;
        root_.reset();
    }

    void start()
    {
        USB_detect_terminated = false;
        USB_detect_tag = start_worker("USB_detect", USB_detect_thread);
        ASSERT_NE(USB_detect_tag, nullptr);
    }

    // Ends the worker. It may be waiting in its open of the table, so the
    // table is served empty until the join is through.
    void stop()
    {
        if (USB_detect_tag == nullptr)
            return;
        USB_detect_terminated = true;
        std::atomic<bool> joined{false};
        std::thread joiner([&] {
            g_thread_join(USB_detect_tag);
            joined = true;
        });
        while (!joined) {
            int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        joiner.join();
        USB_detect_tag = nullptr;
    }

    // The worker has read this pass's table to its end and closed it; an
    // open before that would join the next table onto this one.
    void wait_until_table_closed()
    {
        for (;;) {
            int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return;
            close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // One pass of the worker: waits for it to open the table, reads the
    // icons as the previous pass left them, then hands it `table`.
    Icons pass(const std::string &table)
    {
        int fd = -1;
        // A worker that never reads the table again fails here instead of
        // hanging the test; the limit is far above the worker's period.
        for (int i = 0; i < 20000 && fd < 0; ++i) {
            fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                EXPECT_EQ(errno, ENXIO);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_GE(fd, 0) << "the worker stopped reading the mount table";
        gdk_threads_enter();
        const Icons icons{gtk_widget_get_visible(img_usb_print) != FALSE,
                          gtk_widget_get_visible(img_usb_disk) != FALSE};
        gdk_threads_leave();
        if (fd >= 0) {
            EXPECT_EQ(write(fd, table.data(), table.size()), static_cast<ssize_t>(table.size()));
            close(fd);
            wait_until_table_closed();
        }
        return icons;
    }

    std::unique_ptr<TempRoot> root_;
    std::string fifo_;
};

} // namespace

TEST_F(UsbWorkerTest, DiskIconFollowsTheMountTableAtTheNextRead)
{
    start();
    EXPECT_FALSE(pass(kRootLine).disk);
    EXPECT_FALSE(pass(kRootLine + kUsbLine).disk);
    EXPECT_TRUE(pass(kRootLine + kUsbLine).disk) << "mounted, not shown at the next read";
    EXPECT_TRUE(pass(kRootLine).disk);
    EXPECT_FALSE(pass(kRootLine).disk) << "unmounted, not hidden at the next read";
    EXPECT_FALSE(pass(kUsbLine).disk);
    EXPECT_TRUE(pass("").disk);
    EXPECT_FALSE(pass("").disk);
}

TEST_F(UsbWorkerTest, MountPointThatOnlyBeginsWithUsbdiskLeavesTheIconHidden)
{
    start();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pass(kRootLine + "/dev/sda1 /usbdisk2 vfat rw 0 0\n/dev/sdb1 /usbdisk/a vfat rw 0 0\n").disk);
}

TEST_F(UsbWorkerTest, PrinterIconFromTheProbeAtStart)
{
    const struct {
        const char *name;
        const char *absent;
        const char *fail;
        bool shown;
    } cases[] = {
        {"printer attached", nullptr, nullptr, true},
        {"no printer", "1", nullptr, false},
        {"printer busy", nullptr, "GetPrinterInfo:101", true},
        {"library error", nullptr, "GetPrinterInfo:1", true},
        {"not found as an error code", nullptr, "GetPrinterInfo:100", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.absent != nullptr)
            setenv("P95D_ABSENT", c.absent, 1);
        if (c.fail != nullptr)
            setenv("P95D_FAIL", c.fail, 1);
        gdk_threads_enter();
        gtk_widget_hide(img_usb_print);
        gdk_threads_leave();
        start();
        // The probe comes before the first read of the table.
        EXPECT_EQ(pass(kRootLine).printer, c.shown);
        EXPECT_EQ(pass(kRootLine).printer, c.shown);
        stop();
        unsetenv("P95D_ABSENT");
        unsetenv("P95D_FAIL");
    }
}

TEST_F(UsbWorkerTest, NoPrinterAtStartKeepsTheIconHiddenForTheRun)
{
    setenv("P95D_ABSENT", "1", 1);
    start();
    EXPECT_FALSE(pass(kRootLine).printer);
    // The printer is plugged in: the worker does not ask again.
    unsetenv("P95D_ABSENT");
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(pass(kRootLine + kUsbLine).printer);
}

TEST_F(UsbWorkerTest, TheRealPeriodIsHalfASecond)
{
    usb_detect_period_us = kUsbDetectRealPeriodUs;
    start();
    // The first pass comes at once; each next one a period later, at the
    // earliest (a sleep never ends early).
    pass(kRootLine);
    const auto first = std::chrono::steady_clock::now();
    EXPECT_TRUE(pass(kRootLine + kUsbLine).disk == false);
    const auto second = std::chrono::steady_clock::now();
    EXPECT_TRUE(pass(kRootLine).disk) << "mounted, not shown at the next read";
    // The test sees the table closed a moment after the worker closed it.
    EXPECT_GE(second - first, std::chrono::milliseconds(400));
}

// The real program's file operations, driven by touches: System on the main
// window, a stored image ticked by its check box and deleted, another ticked
// and copied to a mounted USB disk. Where the list's rows and the buttons
// are is read from the dialog probe (dialog_probe.cpp) loaded into the
// program.
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;

const std::string kUsbMounted = "/dev/root / ext4 rw 0 0\n/dev/sda1 /usbdisk vfat rw,relatime 0 0\n";
const std::string kDeleteOne =
    "<span font_desc=\"Sans 12\" foreground=\"white\">Are you sure to delete 1 file ?</span>";
// Labels as the probe writes them: a line break as \n.
const std::string kDeleteSelected = "Delete\\nSelected";
const std::string kCopyToUsb = "Copy To\\nUSB";

// Not a picture, and not two alike.
std::string content(char seed, size_t bytes)
{
    std::string s(bytes, '\0');
    for (size_t i = 0; i < bytes; ++i)
        s[i] = char((i * 131 + size_t(seed) * 7) % 251);
    return s;
}

// The latest report of the dialog that holds the list (the system window),
// once it satisfies the condition.
bool system_window(const TempRoot &root, ProbedDialog &found, const DialogTest &condition, int timeout_ms)
{
    return wait_for_latest_probed_dialog(
        root.path("/dialogs.log"), [](const ProbedDialog &d) { return d.button(kDeleteSelected) != nullptr; },
        condition, found, timeout_ms);
}

// A report of a dialog saying exactly this markup.
bool dialog_saying(const TempRoot &root, const std::string &markup, ProbedDialog &found, int timeout_ms)
{
    return wait_for_probed_dialog(
        root.path("/dialogs.log"), 0, [&](const ProbedDialog &d) { return d.says(markup); }, found, timeout_ms);
}

} // namespace

TEST(FileOpsE2E, TickedImageDeletedThenAnotherCopiedToUsb)
{
    TempRoot root;
    Tmpfs usb(root.path("/usbdisk"), "4m");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root.write("/proc/mounts", kUsbMounted);
    root.write("/etc/tavo.conf", "");
    const std::string doomed = content('a', 3000), kept = content('b', 200 * 1024 + 7);
    root.write("/var/tavo_images/doomed.tiff", doomed);
    root.write("/var/tavo_images/kept.tiff", kept);

    XSession x;
    TavoProcess tavo(root.dir(), {"P95D_ABSENT=1", std::string("GTK_MODULES=") + TAVO_DIALOG_PROBE_PATH,
                                  "TAVO_DIALOG_PROBE_LOG=" + root.path("/dialogs.log")});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);

    x.click(kSystemX, kSystemY);
    ProbedDialog window;
    ASSERT_TRUE(system_window(
        root, window, [](const ProbedDialog &d) { return d.row_with("doomed.tiff") && d.row_with("kept.tiff"); }, kStartTimeoutMs))
        << "no system window listing both images:\n"
        << root.read("/dialogs.log");

    // Tick by the check box (the list's first column), then Delete Selected.
    const ProbedDialog::Row *row = window.row_with("doomed.tiff");
    x.click(row->area.middle_x(), row->area.middle_y());
    const ProbedDialog::Button *del = window.button(kDeleteSelected);
    ASSERT_NE(del, nullptr);
    x.click(del->area.middle_x(), del->area.middle_y());

    ProbedDialog question;
    ASSERT_TRUE(dialog_saying(root, kDeleteOne, question, 10000)) << root.read("/dialogs.log");
    const ProbedDialog::Button *yes = question.button("gtk-yes");
    ASSERT_NE(yes, nullptr);
    x.click(yes->area.middle_x(), yes->area.middle_y());

    EXPECT_TRUE(eventually([&] { return !root.exists("/var/tavo_images/doomed.tiff"); }, 10000));
    ASSERT_TRUE(system_window(
        root, window, [](const ProbedDialog &d) { return !d.row_with("doomed.tiff") && d.row_with("kept.tiff"); }, 10000))
        << "the list still shows the deleted image:\n"
        << root.read("/dialogs.log");
    EXPECT_EQ(root.read("/var/tavo_images/kept.tiff"), kept);

    // The other image ticked and copied to the USB disk.
    row = window.row_with("kept.tiff");
    x.click(row->area.middle_x(), row->area.middle_y());
    const ProbedDialog::Button *copy = window.button(kCopyToUsb);
    ASSERT_NE(copy, nullptr);
    x.click(copy->area.middle_x(), copy->area.middle_y());
    EXPECT_TRUE(eventually([&] { return root.read("/usbdisk/kept.tiff") == kept; }, 10000))
        << "no byte-identical copy on the USB disk";
    EXPECT_FALSE(root.exists("/usbdisk/doomed.tiff"));

    const ProbedDialog::Button *close = window.button("gtk-close");
    ASSERT_NE(close, nullptr);
    x.click(close->area.middle_x(), close->area.middle_y());
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 10000));
    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

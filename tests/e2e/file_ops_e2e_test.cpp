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
const std::string kTickFirst =
    "<span font_desc=\"Sans 12\" foreground=\"white\">Please tick the files first.</span>";
const std::string kThreeCopied = "<span font_desc=\"Sans 12\">3 files copied to USB disk.</span>";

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
    ProbedDialog copied;
    ASSERT_TRUE(dialog_saying(root, "<span font_desc=\"Sans 12\">1 file copied to USB disk.</span>", copied, 10000))
        << root.read("/dialogs.log");
    const ProbedDialog::Button *done = copied.button("gtk-close");
    ASSERT_NE(done, nullptr);
    x.click(done->area.middle_x(), done->area.middle_y());
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 2; }, 10000));

    const ProbedDialog::Button *close = window.button("gtk-close");
    ASSERT_NE(close, nullptr);
    x.click(close->area.middle_x(), close->area.middle_y());
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 10000));
    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

// With nothing ticked the operations on ticked rows say so; then three
// ticked files and Copy To USB touched twice in quick succession, as an
// impatient finger does while the copy runs: one copy, one report, no
// question about files the first touch's copy has just written.
TEST(FileOpsE2E, UntickedOperationsSaySoAndASecondTouchDuringACopyIsDropped)
{
    TempRoot root;
    Tmpfs usb(root.path("/usbdisk"), "64m");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root.write("/proc/mounts", kUsbMounted);
    root.write("/etc/tavo.conf", "");
    const std::vector<std::string> names = {"g1.tiff", "g2.tiff", "g3.tiff"};
    for (size_t i = 0; i < names.size(); ++i)
        root.write("/var/tavo_images/" + names[i], content(char('a' + i), 6 * 1024 * 1024));

    XSession x;
    TavoProcess tavo(root.dir(), {"P95D_ABSENT=1", std::string("GTK_MODULES=") + TAVO_DIALOG_PROBE_PATH,
                                  "TAVO_DIALOG_PROBE_LOG=" + root.path("/dialogs.log")});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);
    x.click(kSystemX, kSystemY);
    ProbedDialog window;
    ASSERT_TRUE(system_window(
        root, window, [](const ProbedDialog &d) { return d.row_with("g1.tiff") && d.row_with("g3.tiff"); },
        kStartTimeoutMs))
        << root.read("/dialogs.log");

    // A row highlighted by a touch on its name, none ticked.
    const ProbedDialog::Row *first = window.row_with("g1.tiff");
    x.click(first->area.x + first->area.width + 40, first->area.middle_y());
    for (const std::string &label : {kCopyToUsb, kDeleteSelected}) {
        SCOPED_TRACE(label);
        const size_t before = dialogs_logged(root.path("/dialogs.log"));
        const ProbedDialog::Button *b = window.button(label);
        ASSERT_NE(b, nullptr);
        x.click(b->area.middle_x(), b->area.middle_y());
        ProbedDialog message;
        ASSERT_TRUE(wait_for_probed_dialog(
            root.path("/dialogs.log"), before, [](const ProbedDialog &d) { return d.says(kTickFirst); }, message,
            10000))
            << root.read("/dialogs.log");
        const ProbedDialog::Button *close = message.button("gtk-close");
        ASSERT_NE(close, nullptr);
        x.click(close->area.middle_x(), close->area.middle_y());
        EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 2; }, 10000));
    }
    for (const std::string &n : names)
        EXPECT_TRUE(root.exists("/var/tavo_images/" + n)) << n;
    EXPECT_FALSE(root.exists("/usbdisk/g1.tiff"));

    for (const std::string &n : names) {
        const ProbedDialog::Row *row = window.row_with(n);
        x.click(row->area.middle_x(), row->area.middle_y());
    }
    const size_t before_copy = dialogs_logged(root.path("/dialogs.log"));
    const ProbedDialog::Button *copy = window.button(kCopyToUsb);
    ASSERT_NE(copy, nullptr);
    // Two touches a few milliseconds apart: the second reaches the program
    // while the first one's copy runs.
    ASSERT_TRUE(xdotool({"mousemove", std::to_string(copy->area.middle_x()), std::to_string(copy->area.middle_y()),
                         "click", "--repeat", "2", "--delay", "5", "1"}));
    ProbedDialog report;
    ASSERT_TRUE(wait_for_probed_dialog(
        root.path("/dialogs.log"), before_copy, [](const ProbedDialog &d) { return d.says(kThreeCopied); }, report,
        20000))
        << root.read("/dialogs.log");
    const ProbedDialog::Button *close = report.button("gtk-close");
    ASSERT_NE(close, nullptr);
    x.click(close->area.middle_x(), close->area.middle_y());
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 2; }, 10000));
    // Time for anything a second copy would bring up.
    pause_ms(1500);
    const std::vector<ProbedDialog> shown = probed_dialogs(root.path("/dialogs.log"));
    int reports = 0;
    for (size_t i = before_copy; i < shown.size(); ++i) {
        for (const std::string &label : shown[i].labels)
            EXPECT_EQ(label.find("already exists in USB disk"), std::string::npos) << "a copy inside the copy";
        reports += shown[i].says(kThreeCopied) ? 1 : 0;
    }
    EXPECT_EQ(reports, 1);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(root.read("/usbdisk/" + names[i]) == content(char('a' + i), 6 * 1024 * 1024)) << names[i];

    const ProbedDialog::Button *close_window = window.button("gtk-close");
    ASSERT_NE(close_window, nullptr);
    x.click(close_window->area.middle_x(), close_window->area.middle_y());
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 10000));
    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

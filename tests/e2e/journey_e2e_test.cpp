// An operator's day on the simulated cabinet, as one run of the real
// program: the room light switched on in the PLC, exposure and gain typed
// on the keypad, a capture saved as a
// 16-bit TIFF under a typed name into a folder made in the text entry
// window, that file found in the system window and
// copied to the USB disk, loaded in the editor, turned and saved beside
// itself, printed (the camera's picture from the main window, against the
// screen, and the edited image), both files fetched over the web share with the remote
// login, and the program closed. Every file is read back by readers that
// are not ours (PIL, curl) and compared byte for byte where it is a copy.
#include "platform/system_commands.h"
#include "tests/e2e/keypad_typing.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/printed_page.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/save_window.h"
#include "tests/e2e/test_files.h"
#include "tests/e2e/text_entry.h"
#include "tests/e2e/web_server.h"
#include "tests/e2e/x_session.h"
#include "tests/support/pil_reader.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/spooled_job.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kWriteTimeoutMs = 5000;

constexpr int kRoomLightX = 88, kRoomLightY = 92;
// The editing window's place and its toolbar's Save and clockwise turn.
constexpr int kEditorX = 150, kToolY = 3 + 20;
constexpr int kEditorSaveX = kEditorX + 52 + 20, kClockwiseX = kEditorX + 302 + 20;
// The middles of the exposure and gain entries on the left panel.
constexpr int kExposureX = 87, kExposureY = 393, kGainX = 87, kGainY = 472;

// Exposure and gain remembered, so what the keypad sets shows in the file
// (lines 3 and 4); the rest as the factory has it.
const char kRememberingSettings[] =
    "1,0,1\n1,0\n1,0.010,0.010\n1,40,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
    "XELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";

const std::string kCopyToUsb = "Copy To\\nUSB";
const std::string kDeleteSelected = "Delete\\nSelected";
const std::string kCreateFolder = "Create\\nFolder";
const char kFolderTitleMarkup[] = "<span font_desc=\"Sans 14\" foreground=\"green\">Create folder</span>";

const Spot kFolderCombo = {228, 78}; // the store's folder list ("[root]")

std::string dialogs_log(const TempRoot &root)
{
    return root.path("/dialogs.log");
}

// The system window (the dialog with Delete Selected) once it lists `name`.
bool system_window_listing(const TempRoot &root, const std::string &name, ProbedDialog &found)
{
    return wait_for_listing(dialogs_log(root), kDeleteSelected, name, found, kStartTimeoutMs);
}

// The image chooser once it lists `name`.
bool chooser_listing(const TempRoot &root, const std::string &name, ProbedDialog &found)
{
    return wait_for_listing(dialogs_log(root), "External USB Disk", name, found, kStartTimeoutMs);
}

// The chooser's open button: the leftmost of its picture buttons.
const ProbedDialog::Button *open_button(const ProbedDialog &d)
{
    const ProbedDialog::Button *found = nullptr;
    for (const ProbedDialog::Button &b : d.buttons)
        if (b.label.empty() && (found == nullptr || b.area.x < found->area.x))
            found = &b;
    return found;
}

} // namespace

TEST(JourneyE2E, LightCaptureSaveCopyEditPrintAndFetchOverTheWeb)
{
    TempRoot root;
    // The web server drops to its own user, which must reach the root.
    ASSERT_EQ(chmod(root.dir().c_str(), 0755), 0);
    Tmpfs usb(root.path("/usbdisk"), "16m");
    if (!usb.mounted())
        GTEST_SKIP() << usb.why();
    root.write("/proc/mounts", "/dev/root / ext4 rw 0 0\n/dev/sda1 /usbdisk vfat rw,relatime 0 0\n");
    root.write("/etc/tavo.conf", kRememberingSettings);
    root.write("/etc/lighttpd/.keep", "");
    ASSERT_EQ(run_program({source_file("settings/web/hash.sh"), "XELTA", "XELTA", "6089"},
                          {"TAVO_WEB_PASSWORD_FILE=" + root.path("/etc/lighttpd/tavo.htdigest")}),
              0);
    WebServer web(root);
    ASSERT_EQ(web.start(kStartTimeoutMs), "");

    PlcSimProcess sim;
    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"),
                                                   {"TAVO_PLC_PORT=" + sim.port()}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";

    // The room light: its register turns over in the PLC.
    ASSERT_TRUE(eventually([&] { return !PlcSimProcess::writes(sim.lines()).empty(); }, kStartTimeoutMs))
        << "the program never wrote to the PLC";
    ASSERT_NE(x.wait_for_main_window(kStartTimeoutMs), 0u) << "the main window was never drawn";
    const std::array<int, 3> before = PlcSimProcess::writes(sim.lines()).back();
    std::array<int, 3> switched = before;
    switched[1] = before[1] != 0 ? 0 : 1;
    const size_t from = sim.line_count();
    x.click(kRoomLightX, kRoomLightY);
    EXPECT_TRUE(sim.wait_for_last_write(switched, from, kWriteTimeoutMs)) << "the room light did not reach the PLC";

    // Exposure and gain typed on the keypad.
    ASSERT_TRUE(x.wait_until_drawn(Area{60, 368, 55, 50}, 5000));
    ASSERT_EQ(type_on_keypad(x, kExposureX, kExposureY, "0.05", 5000), "") << "the exposure keypad";
    EXPECT_TRUE(eventually([&] { return line_of(root.read("/etc/tavo.conf"), 3) == "1,0.050,0.010"; }, 5000))
        << root.read("/etc/tavo.conf");
    ASSERT_EQ(type_on_keypad(x, kGainX, kGainY, "128", 5000), "") << "the gain keypad";
    EXPECT_TRUE(eventually([&] { return line_of(root.read("/etc/tavo.conf"), 4) == "1,128,0"; }, 5000))
        << root.read("/etc/tavo.conf");

    // A new folder for the day's gels, made in the text entry window that
    // the system window's Create Folder opens.
    const size_t logged = dialogs_logged(dialogs_log(root));
    x.click(kSystemX, kSystemY);
    ProbedDialog system;
    ASSERT_TRUE(wait_for_probed_dialog(
        dialogs_log(root), logged, [](const ProbedDialog &d) { return d.button(kCreateFolder) != nullptr; }, system,
        kStartTimeoutMs))
        << root.read("/dialogs.log");
    ASSERT_EQ(type_in_text_entry(x, dialogs_log(root), system.button(kCreateFolder)->area, kFolderTitleMarkup, "Run3",
                                 10000),
              "");
    struct stat folder {};
    EXPECT_TRUE(eventually([&] { return stat(root.path("/var/tavo_images/Run3").c_str(), &folder) == 0 && S_ISDIR(folder.st_mode); }, 5000))
        << "no folder Run3 in the store";
    const ProbedDialog::Button *close_system = system.button("gtk-close");
    ASSERT_NE(close_system, nullptr);
    x.click(close_system->area.middle_x(), close_system->area.middle_y());
    ASSERT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 10000));

    // Capture once frames are coming, and save as GEL-7, TIFF at 16 bit.
    ASSERT_TRUE(x.wait_until_moving(kCameraArea, kStartTimeoutMs)) << "no live picture";
    Window save_window = 0;
    Area window{};
    ASSERT_EQ(capture_to_save_window(x, main, kStartTimeoutMs, 10000, save_window, window), "");
    const SaveWindowTouches save(x, window);
    ASSERT_TRUE(save.fits()) << "the save window's layout was not found";
    ASSERT_TRUE(save.type_name("GEL-7", kDefaultNameLength));
    save.touch(kSaveTiff);
    save.touch(kSaveSixteenBit);
    // Into the new folder: the folder list's first entry after the store.
    save.touch(kFolderCombo);
    ASSERT_TRUE(xdotool({"key", "--delay", "100", "Down", "Return"}));
    // The chosen folder shows.
    x.settled_screenshot(window, 1000);
    save.touch(kSaveButton);
    const std::string saved = "/var/tavo_images/Run3/GEL-7.tiff";
    ASSERT_TRUE(eventually([&] { return root.exists(saved); }, 10000)) << "no " << saved;
    ASSERT_TRUE(eventually([&] { return x.other_toplevel(main, true) == 0; }, 10000)) << "the save window stayed";

    const ReadImage image = read_with_pil(root.path(saved));
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.format, "TIFF");
    EXPECT_EQ(image.mode, "I;16");
    EXPECT_EQ(image.width, 1200);
    EXPECT_EQ(image.height, 800);
    const std::string stored = root.read(saved);

    // The main window says where the file went: a note over the foot of
    // the camera area, for a few seconds.
    EXPECT_TRUE(eventually([&] { return note_shown(x.screenshot()); }, 5000)) << "no note of the save";
    x.screenshot().save_ppm(shot_path("journey-saved-note"));

    // Printed from the main window: the picture the camera area shows.
    const Screenshot shown = x.screenshot();
    x.click(kPrintX, kPrintY);
    const std::string camera_job_path = root.path("/tmp") + "/p95d-" + std::to_string(tavo.pid()) + "-1.pgm";
    SpooledJob camera_job;
    ASSERT_TRUE(eventually([&] { return read_pgm(camera_job_path, camera_job); }, 20000)) << "no job spooled";
    EXPECT_EQ(camera_job.width, 1280);
    EXPECT_EQ(camera_job.height, 960);
    const Likeness like = compare_with_screen(camera_job, shown);
    EXPECT_GT(like.correlation, 0.97) << "mean difference " << like.mean_difference;
    EXPECT_LT(like.mean_difference, 4.0) << "correlation " << like.correlation;
    // The notes go once their time is up.
    EXPECT_TRUE(eventually([&] { return !note_shown(x.screenshot()); }, 15000)) << "the note stayed";

    // Found in the system window, ticked, copied to the USB disk.
    x.click(kSystemX, kSystemY);
    // The folder's row opened by its expander, left of its check box.
    ASSERT_TRUE(system_window_listing(root, "Run3", system)) << root.read("/dialogs.log");
    const ProbedDialog::Row *folder_row = system.row_with("Run3");
    x.click(folder_row->area.middle_x() - 29, folder_row->area.middle_y());
    ASSERT_TRUE(system_window_listing(root, "GEL-7.tiff", system)) << root.read("/dialogs.log");
    const ProbedDialog::Row *row = system.row_with("GEL-7.tiff");
    x.click(row->area.middle_x(), row->area.middle_y());
    const ProbedDialog::Button *copy = system.button(kCopyToUsb);
    ASSERT_NE(copy, nullptr);
    const size_t before_copy = dialogs_logged(dialogs_log(root));
    x.click(copy->area.middle_x(), copy->area.middle_y());
    EXPECT_TRUE(eventually([&] { return root.read("/usbdisk/GEL-7.tiff") == stored; }, 10000))
        << "no byte-identical copy on the USB disk";
    // The copy says it is done.
    ProbedDialog copied;
    ASSERT_TRUE(wait_for_probed_dialog(
        dialogs_log(root), before_copy,
        [](const ProbedDialog &d) { return d.says("<span font_desc=\"Sans 12\">1 file copied to USB disk.</span>"); },
        copied, 10000))
        << root.read("/dialogs.log");
    const ProbedDialog::Button *copied_close = copied.button("gtk-close");
    ASSERT_NE(copied_close, nullptr);
    x.click(copied_close->area.middle_x(), copied_close->area.middle_y());
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 2; }, 10000));
    const ProbedDialog::Button *close = system.button("gtk-close");
    ASSERT_NE(close, nullptr);
    x.click(close->area.middle_x(), close->area.middle_y());
    EXPECT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 10000));

    // Loaded in the editor, turned a quarter clockwise, saved beside it.
    x.click(kLoadX, kLoadY);
    ProbedDialog chooser;
    ASSERT_TRUE(chooser_listing(root, "Run3", chooser)) << root.read("/dialogs.log");
    const ProbedDialog::Row *chooser_folder = chooser.row_with("Run3");
    x.click(chooser_folder->area.x - 12, chooser_folder->area.middle_y());
    ASSERT_TRUE(chooser_listing(root, "GEL-7.tiff", chooser)) << root.read("/dialogs.log");
    row = chooser.row_with("GEL-7.tiff");
    x.click(row->area.middle_x(), row->area.middle_y());
    const ProbedDialog::Button *open = open_button(chooser);
    ASSERT_NE(open, nullptr);
    // The preview of the selected row shows first.
    Area chooser_area{};
    x.other_toplevel(main, false, &chooser_area);
    x.settled_screenshot(chooser_area);
    x.click(open->area.middle_x(), open->area.middle_y());
    const Window editor = x.wait_for_toplevel(500, 600, 10000);
    ASSERT_NE(editor, 0u) << "no editing window";
    ASSERT_TRUE(x.wait_until_drawn(Area{kEditorX, 0, 500, 600}, 5000));
    x.click(kClockwiseX, kToolY);
    x.settled_screenshot(Area{kEditorX, 0, 500, 600});
    x.click(kEditorSaveX, kToolY);
    const std::string edited = "/var/tavo_images/Run3/GEL-7-1.tiff";
    ASSERT_TRUE(eventually([&] { return root.exists(edited); }, 20000)) << "nothing saved beside the original";
    ASSERT_TRUE(eventually([&] { return read_with_pil(root.path(edited)).ok; }, 10000));
    const ReadImage turned = read_with_pil(root.path(edited));
    EXPECT_EQ(turned.mode, "I;16") << "the depth was not kept";
    ASSERT_EQ(turned.width, image.height);
    ASSERT_EQ(turned.height, image.width);
    int wrong = 0;
    for (int ty = 0; ty < turned.height; ++ty)
        for (int tx = 0; tx < turned.width; ++tx)
            wrong += turned.samples[size_t(ty) * turned.width + tx] !=
                     image.samples[size_t(image.height - 1 - tx) * image.width + ty];
    EXPECT_EQ(wrong, 0) << "not the stored image turned a quarter clockwise";

    // Printed while the editing window is open: the edited image, spooled.
    x.click(kPrintX, kPrintY);
    const std::string job_path = root.path("/tmp") + "/p95d-" + std::to_string(tavo.pid()) + "-2.pgm";
    SpooledJob job;
    ASSERT_TRUE(eventually([&] { return read_pgm(job_path, job); }, 20000)) << "no job spooled";
    EXPECT_EQ(job.width, 1280);
    EXPECT_GT(job.height, job.width) << "the print is not the turned, upright image";

    // The lab computer: refused without the login, the very files with it.
    EXPECT_EQ(web.get("/Run3/GEL-7.tiff", "", "").status, "401");
    const WebReply fetched = web.get("/Run3/GEL-7.tiff", "XELTA", "6089");
    EXPECT_EQ(fetched.status, "200");
    EXPECT_EQ(fetched.body, stored);
    const WebReply fetched_edited = web.get("/Run3/GEL-7-1.tiff", "XELTA", "6089");
    EXPECT_EQ(fetched_edited.status, "200");
    EXPECT_EQ(fetched_edited.body, root.read(edited));

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
    EXPECT_EQ(root.read(saved), stored) << "the stored image changed";
}

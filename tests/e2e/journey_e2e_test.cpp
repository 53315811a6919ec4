// An operator's day on the simulated cabinet, as one run of the real
// program: the room light switched on in the PLC, exposure and gain typed
// on the keypad, a capture saved as a
// 16-bit TIFF under a typed name into a folder made in the text entry
// window, that file found in the system window and
// copied to the USB disk, loaded in the editor, turned and saved beside
// itself, printed, both files fetched over the web share with the remote
// login, and the program closed. Every file is read back by readers that
// are not ours (PIL, curl) and compared byte for byte where it is a copy.
#include "platform/system_commands.h"
#include "saving/keyboard_keys.h"
#include "tests/e2e/keypad_geometry.h"
#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"
#include "tests/support/pil_reader.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/spooled_job.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kWriteTimeoutMs = 5000;

constexpr int kCaptureX = 643 + 68, kCaptureY = 195 + 32;
constexpr int kSystemX = 643 + 68, kSystemY = 458 + 32;
constexpr int kRoomLightX = 88, kRoomLightY = 92;
constexpr int kLoadX = 643 + 68, kLoadY = 325 + 32;
constexpr int kPrintX = 643 + 68, kPrintY = 391 + 33;
// The editing window's place and its toolbar's Save and clockwise turn.
constexpr int kEditorX = 150, kToolY = 3 + 20;
constexpr int kEditorSaveX = kEditorX + 52 + 20, kClockwiseX = kEditorX + 302 + 20;
const Area kCameraArea = {175, 0, 450, 600};
// The middles of the exposure and gain entries on the left panel.
constexpr int kExposureX = 87, kExposureY = 393, kGainX = 87, kGainY = 472;

// Exposure and gain remembered, so what the keypad sets shows in the file
// (lines 3 and 4); the rest as the factory has it.
const char kRememberingSettings[] =
    "1,0,1\n1,0\n1,0.010,0.010\n1,40,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
    "XELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n";

std::string line_of(const std::string &file, int n)
{
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = file.find('\n', start);
        if (start == std::string::npos)
            return "";
        ++start;
    }
    return file.substr(start, file.find('\n', start) - start);
}
const std::string kCopyToUsb = "Copy To\\nUSB";
const std::string kDeleteSelected = "Delete\\nSelected";
const std::string kCreateFolder = "Create\\nFolder";
const char kFolderTitleMarkup[] = "<span font_desc=\"Sans 14\" foreground=\"green\">Create folder</span>";

struct Spot {
    int x, y;
};
constexpr Spot key_middle(const char *text)
{
    const KeyboardKey *key = keyboard_key(text);
    return {key->x + (key->text == keyboard_text_back ? 52 : 25), key->y + 25};
}
constexpr Spot kBack = key_middle(keyboard_text_back);
constexpr Spot kKeyG = key_middle("G"), kKeyE = key_middle("E"), kKeyL = key_middle("L"), kKeyDash = key_middle("-"),
               kKey7 = key_middle("7");
const Spot kTiff = {460 + 8, 150 + 9}, kSixteenBit = {620 + 8, 170 + 9};
const Spot kSave = {600 + 20, 400 + 12};
const Spot kFolderCombo = {228, 78}; // the store's folder list ("[root]")
const int kDefaultNameLength = 11; // "XELTA IMAGE"

void pause_ms(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

std::string source_file(const std::string &relative)
{
    const char *src = std::getenv("TAVO_TEST_SOURCE_DIR");
    return std::string(src != nullptr ? src : ".") + "/" + relative;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0;
    close(fd);
    return ok ? ntohs(addr.sin_port) : -1;
}

struct Geometry {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

bool find_window(const XSession &x, Window main, bool at_top_left, Geometry &found)
{
    for (Window w : x.viewable_toplevels()) {
        Geometry g;
        g.window = w;
        if (w == main || !x.window_geometry(w, g.x, g.y, g.width, g.height))
            continue;
        if (at_top_left != (g.x == 0 && g.y == 1))
            continue;
        found = g;
        return true;
    }
    return false;
}

// The web server on the shipped configuration, moved to a loopback port
// and the test's root.
class WebServer {
public:
    explicit WebServer(const TempRoot &root) : root_(root)
    {
        std::string conf = read_file(source_file("settings/web/lighttpd-tavo.conf"));
        port_ = free_port();
        replace(conf, "\"/var/tavo_images\"", "\"" + root.path("/var/tavo_images") + "\"");
        replace(conf, "\"/etc/lighttpd/tavo.htdigest\"", "\"" + root.path("/etc/lighttpd/tavo.htdigest") + "\"");
        replace(conf, "server.port = 80\n", "server.port = " + std::to_string(port_) + "\nserver.bind = \"127.0.0.1\"\n");
        std::ofstream(root.path("/lighttpd.conf")) << conf;
        BackgroundProgram how;
        how.output = root.path("/lighttpd.log");
        pid_ = start_program({"lighttpd", "-D", "-f", root.path("/lighttpd.conf")}, how);
    }
    ~WebServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    bool answering() const
    {
        return pid_ > 0 && eventually([&] { return get("/", "", "", root_.path("/probe.body")) != "000"; }, kStartTimeoutMs);
    }
    // The HTTP status of a GET, the body saved to `to`.
    std::string get(const std::string &path, const std::string &user, const std::string &password,
                    const std::string &to) const
    {
        std::vector<std::string> argv = {"curl", "-s", "-o", to, "-w", "%{http_code}"};
        if (!user.empty())
            argv.insert(argv.end(), {"--digest", "-u", user + ":" + password});
        argv.push_back("http://127.0.0.1:" + std::to_string(port_) + path);
        std::string status;
        run_program_output(argv, &status);
        return status;
    }

private:
    static void replace(std::string &text, const std::string &from, const std::string &to)
    {
        const size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    const TempRoot &root_;
    int port_ = -1;
    pid_t pid_ = -1;
};

// The latest report of the system window (the dialog with Delete Selected)
// once it lists `name`.
bool system_window_listing(const TempRoot &root, const std::string &name, ProbedDialog &found)
{
    return eventually(
        [&] {
            const std::vector<ProbedDialog> dialogs = probed_dialogs(root.path("/dialogs.log"));
            for (auto d = dialogs.rbegin(); d != dialogs.rend(); ++d) {
                if (d->button(kDeleteSelected) == nullptr)
                    continue;
                if (d->row_with(name) == nullptr)
                    return false;
                found = *d;
                return true;
            }
            return false;
        },
        kStartTimeoutMs);
}

// Touches the entry at (x, y), types `value` on the keypad that opens and
// confirms it with OK.
bool type_on_keypad(const XSession &x, Window main, int entry_x, int entry_y, const std::string &value)
{
    x.click(entry_x, entry_y);
    Window keypad = 0;
    if (!eventually(
            [&] {
                for (Window w : x.viewable_toplevels())
                    if (w != main)
                        keypad = w;
                return keypad != 0;
            },
            5000))
        return false;
    KeypadGeometry kp{};
    if (!x.window_geometry(keypad, kp.x, kp.y, kp.width, kp.height))
        return false;
    x.settled_screenshot({kp.x, kp.y, kp.width, kp.height});
    for (const char c : value) {
        int row = 0, column = 0;
        if (!KeypadGeometry::key_of(c, row, column))
            return false;
        x.click(kp.key_x(column), kp.key_y(row));
        pause_ms(100);
    }
    x.click(kp.key_x(3), kp.key_y(2));
    return x.wait_gone(keypad, 5000);
}

// The first report since `after` of a dialog that matches.
template <typename F> bool dialog_since(const TempRoot &root, size_t after, F matches, ProbedDialog &found)
{
    return eventually(
        [&] {
            const std::vector<ProbedDialog> dialogs = probed_dialogs(root.path("/dialogs.log"));
            for (size_t i = after; i < dialogs.size(); ++i)
                if (matches(dialogs[i])) {
                    found = dialogs[i];
                    return true;
                }
            return false;
        },
        kStartTimeoutMs);
}

size_t dialogs_logged(const TempRoot &root)
{
    return probed_dialogs(root.path("/dialogs.log")).size();
}

// The latest report of the image chooser once it lists `name`.
bool chooser_listing(const TempRoot &root, const std::string &name, ProbedDialog &found)
{
    return eventually(
        [&] {
            const std::vector<ProbedDialog> dialogs = probed_dialogs(root.path("/dialogs.log"));
            for (auto d = dialogs.rbegin(); d != dialogs.rend(); ++d) {
                if (d->button("External USB Disk") == nullptr)
                    continue;
                if (d->row_with(name) == nullptr)
                    return false;
                found = *d;
                return true;
            }
            return false;
        },
        kStartTimeoutMs);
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
    ASSERT_TRUE(web.answering()) << root.read("/lighttpd.log");

    PlcSimProcess sim;
    XSession x;
    TavoProcess tavo(root.dir(), with_dialog_probe(TAVO_DIALOG_PROBE_PATH, root.path("/dialogs.log"),
                                                   {"TAVO_PLC_PORT=" + sim.port()}));
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";

    // The room light: its register turns over in the PLC.
    ASSERT_TRUE(eventually([&] { return !PlcSimProcess::writes(sim.lines()).empty(); }, kStartTimeoutMs))
        << "the program never wrote to the PLC";
    pause_ms(300);
    const std::array<int, 3> before = PlcSimProcess::writes(sim.lines()).back();
    std::array<int, 3> switched = before;
    switched[1] = before[1] != 0 ? 0 : 1;
    const size_t from = sim.line_count();
    x.click(kRoomLightX, kRoomLightY);
    EXPECT_TRUE(sim.wait_for_last_write(switched, from, kWriteTimeoutMs)) << "the room light did not reach the PLC";

    // Exposure and gain typed on the keypad.
    ASSERT_TRUE(x.wait_until_drawn(Area{60, 368, 55, 50}, 5000));
    ASSERT_TRUE(type_on_keypad(x, main, kExposureX, kExposureY, "0.05")) << "the exposure keypad";
    EXPECT_TRUE(eventually([&] { return line_of(root.read("/etc/tavo.conf"), 3) == "1,0.050,0.010"; }, 5000))
        << root.read("/etc/tavo.conf");
    ASSERT_TRUE(type_on_keypad(x, main, kGainX, kGainY, "128")) << "the gain keypad";
    EXPECT_TRUE(eventually([&] { return line_of(root.read("/etc/tavo.conf"), 4) == "1,128,0"; }, 5000))
        << root.read("/etc/tavo.conf");

    // A new folder for the day's gels, made in the text entry window that
    // the system window's Create Folder opens.
    size_t logged = dialogs_logged(root);
    x.click(kSystemX, kSystemY);
    ProbedDialog system;
    ASSERT_TRUE(dialog_since(root, logged, [](const ProbedDialog &d) { return d.button(kCreateFolder) != nullptr; },
                             system))
        << root.read("/dialogs.log");
    const std::vector<Window> before_entry = x.viewable_toplevels();
    logged = dialogs_logged(root);
    const ProbedDialog::Button *create_folder = system.button(kCreateFolder);
    x.click(create_folder->area.middle_x(), create_folder->area.middle_y());
    ProbedDialog entry_window;
    ASSERT_TRUE(dialog_since(root, logged, [](const ProbedDialog &d) { return d.says(kFolderTitleMarkup); },
                             entry_window))
        << root.read("/dialogs.log");
    Window text_entry = 0;
    ASSERT_TRUE(eventually(
        [&] {
            for (Window w : x.viewable_toplevels())
                if (std::find(before_entry.begin(), before_entry.end(), w) == before_entry.end())
                    text_entry = w;
            return text_entry != 0;
        },
        5000));
    ASSERT_EQ(entry_window.entries.size(), 1u) << root.read("/dialogs.log");
    x.click(entry_window.entries[0].area.middle_x(), entry_window.entries[0].area.middle_y());
    pause_ms(200);
    ASSERT_EQ(run_program({"xdotool", "windowfocus", std::to_string(text_entry), "type", "--delay", "20", "--", "Run3"}), 0);
    pause_ms(300);
    const ProbedDialog::Button *create = entry_window.button("Create");
    ASSERT_NE(create, nullptr);
    x.click(create->area.middle_x(), create->area.middle_y());
    ASSERT_TRUE(x.wait_gone(text_entry, 10000));
    struct stat folder {};
    EXPECT_TRUE(eventually([&] { return stat(root.path("/var/tavo_images/Run3").c_str(), &folder) == 0 && S_ISDIR(folder.st_mode); }, 5000))
        << "no folder Run3 in the store";
    const ProbedDialog::Button *close_system = system.button("gtk-close");
    ASSERT_NE(close_system, nullptr);
    x.click(close_system->area.middle_x(), close_system->area.middle_y());
    ASSERT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 1; }, 10000));

    // Capture once frames are coming, and save as GEL-7, TIFF at 16 bit.
    ASSERT_TRUE(x.wait_until_drawn(kCameraArea, kStartTimeoutMs));
    const Screenshot first = x.screenshot();
    ASSERT_TRUE(eventually([&] { return x.screenshot().differs_in(first, kCameraArea); }, kStartTimeoutMs))
        << "no live picture";
    x.click(kCaptureX, kCaptureY);
    Geometry preview;
    ASSERT_TRUE(eventually([&] { return find_window(x, main, false, preview); }, kStartTimeoutMs))
        << "no preview after Capture";
    ASSERT_EQ(run_program({"xdotool", "windowfocus", std::to_string(preview.window), "key", "alt+s"}), 0);
    Geometry window;
    ASSERT_TRUE(eventually([&] { return find_window(x, main, true, window); }, 10000)) << "no save window";
    const int border = (window.width - 800) / 2;
    auto touch = [&](Spot s) {
        x.click(window.x + border + s.x, window.y + border + s.y);
        pause_ms(250);
    };
    for (int i = 0; i < kDefaultNameLength; ++i)
        touch({kBack.x + i % 2, kBack.y});
    for (Spot key : {kKeyG, kKeyE, kKeyL, kKeyDash, kKey7})
        touch(key);
    touch(kTiff);
    touch(kSixteenBit);
    // Into the new folder: the folder list's first entry after the store.
    x.click(window.x + border + kFolderCombo.x, window.y + border + kFolderCombo.y);
    pause_ms(400);
    ASSERT_EQ(run_program({"xdotool", "key", "--delay", "100", "Down", "Return"}), 0);
    pause_ms(400);
    touch(kSave);
    const std::string saved = "/var/tavo_images/Run3/GEL-7.tiff";
    ASSERT_TRUE(eventually([&] { return root.exists(saved); }, 10000)) << "no " << saved;
    ASSERT_TRUE(eventually([&] { return !find_window(x, main, true, window); }, 10000)) << "the save window stayed";

    const ReadImage image = read_with_pil(root.path(saved));
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.format, "TIFF");
    EXPECT_EQ(image.mode, "I;16");
    EXPECT_EQ(image.width, 1200);
    EXPECT_EQ(image.height, 800);
    const std::string stored = root.read(saved);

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
    x.click(copy->area.middle_x(), copy->area.middle_y());
    EXPECT_TRUE(eventually([&] { return root.read("/usbdisk/GEL-7.tiff") == stored; }, 10000))
        << "no byte-identical copy on the USB disk";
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
    pause_ms(500);
    ASSERT_TRUE(chooser_listing(root, "GEL-7.tiff", chooser)) << root.read("/dialogs.log");
    row = chooser.row_with("GEL-7.tiff");
    x.click(row->area.middle_x(), row->area.middle_y());
    const ProbedDialog::Button *open = open_button(chooser);
    ASSERT_NE(open, nullptr);
    pause_ms(300);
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
    const std::string job_path = root.path("/tmp") + "/p95d-" + std::to_string(tavo.pid()) + "-1.pgm";
    SpooledJob job;
    ASSERT_TRUE(eventually([&] { return read_pgm(job_path, job); }, 20000)) << "no job spooled";
    EXPECT_EQ(job.width, 1280);
    EXPECT_GT(job.height, job.width) << "the print is not the turned, upright image";

    // The lab computer: refused without the login, the very files with it.
    EXPECT_EQ(web.get("/Run3/GEL-7.tiff", "", "", root.path("/refused.body")), "401");
    EXPECT_EQ(web.get("/Run3/GEL-7.tiff", "XELTA", "6089", root.path("/fetched.tiff")), "200");
    EXPECT_EQ(read_file(root.path("/fetched.tiff")), stored);
    EXPECT_EQ(web.get("/Run3/GEL-7-1.tiff", "XELTA", "6089", root.path("/fetched-1.tiff")), "200");
    EXPECT_EQ(read_file(root.path("/fetched-1.tiff")), root.read(edited));

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
    EXPECT_EQ(root.read(saved), stored) << "the stored image changed";
}

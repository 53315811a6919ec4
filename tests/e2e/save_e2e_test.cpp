// The real program saves a still of its live picture: a touch of Capture,
// Save in the preview, a name typed on the picture keyboard, TIFF at 16 bit,
// and the file read back with libtiff's own tool.
#include "platform/system_commands.h"
#include "saving/keyboard_keys.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;

// The main window's Capture button (its middle), and the camera area.
constexpr int kCaptureX = 643 + 68, kCaptureY = 195 + 32;
const Area kCameraArea = {175, 0, 450, 600};

// Layout positions of the controls used here.
struct Spot {
    int x, y;
};
// The middle of the picture keyboard's key with this text: its pictures are
// 50 x 50, Back's 104 x 50.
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

// The default title the program starts with, stamped and used as the name.
const int kDefaultNameLength = 11; // "XELTA IMAGE"

void pause_ms(int ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

struct Geometry {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// A mapped top-level window other than the main window, where the test
// expects it: the preview anywhere, the save window at the top left.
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

std::string shot_path(const char *name)
{
    const char *bin = std::getenv("TAVO_TEST_BINARY_DIR");
    return std::string(bin != nullptr ? bin : ".") + "/e2e-" + name + ".ppm";
}

} // namespace

TEST(SaveE2E, StillSavedAsSixteenBitTiffWithTypedName)
{
    TempRoot root;
    // An empty settings file: every line takes its default, among them the
    // single capture and the default title (a new cabinet without a file
    // starts from the factory values instead, in the multiple capture).
    root.write("/etc/tavo.conf", "");
    XSession x;
    TavoProcess tavo(root.dir(), {"P95D_ABSENT=1"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u);

    // A capture takes the live frame: once the drawn camera area moves,
    // frames are coming.
    ASSERT_TRUE(x.wait_until_drawn(kCameraArea, kStartTimeoutMs));
    const Screenshot first = x.screenshot();
    ASSERT_TRUE(eventually([&] { return x.screenshot().differs_in(first, kCameraArea); }, kStartTimeoutMs))
        << "no live picture";
    x.click(kCaptureX, kCaptureY);

    // The preview of the still; Save through its button's mnemonic.
    Geometry preview;
    ASSERT_TRUE(eventually([&] { return find_window(x, main, false, preview); }, kStartTimeoutMs))
        << "no preview after Capture";
    EXPECT_EQ(preview.x, (800 - preview.width) / 2) << "the preview is centred";
    x.screenshot().save_ppm(shot_path("save-preview"));
    ASSERT_EQ(run_program({"xdotool", "windowfocus", std::to_string(preview.window), "key", "alt+s"}), 0);

    Geometry window;
    ASSERT_TRUE(eventually([&] { return find_window(x, main, true, window); }, 10000)) << "no save window at (0, 1)";
    // The dialog's content border lies around the 800 x 436 layout.
    const int border = (window.width - 800) / 2;
    ASSERT_GE(border, 0);
    auto click = [&](Spot s) {
        x.click(window.x + border + s.x, window.y + border + s.y);
        // A key shows pressed for 100 ms and drops touches meanwhile.
        pause_ms(250);
    };

    // Each touch a pixel off the last one: XSession::click waits for the
    // pointer to move, which it does not when it is already there.
    for (int i = 0; i < kDefaultNameLength; ++i)
        click({kBack.x + i % 2, kBack.y});
    for (Spot key : {kKeyG, kKeyE, kKeyL, kKeyDash, kKey7})
        click(key);
    // The factory default type is jpeg at 8 bit.
    click(kTiff);
    click(kSixteenBit);
    x.screenshot().save_ppm(shot_path("save-window"));
    click(kSave);

    const std::string file = root.path("/var/tavo_images/GEL-7.tiff");
    ASSERT_TRUE(eventually([&] { return root.exists("/var/tavo_images/GEL-7.tiff"); }, 10000))
        << "no file " << file;
    EXPECT_TRUE(eventually([&] { return !find_window(x, main, true, window); }, 10000))
        << "the save window stayed after the save";

    std::string info;
    ASSERT_EQ(run_program_output({"tiffinfo", file}, &info, ProgramErrors::shown), 0) << info;
    // The default mask keeps the middle half of the portrait frame.
    for (const char *line : {"Image Width: 1200 Image Length: 800", "Bits/Sample: 16", "Samples/Pixel: 1",
                             "Compression Scheme: LZW", "Photometric Interpretation: min-is-black", "Rows/Strip: 800",
                             "Resolution: 96, 96 pixels/inch"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;

    // The decoded samples: 12-bit values moved to the top of the 16-bit
    // range are multiples of 16, and the picture is not flat.
    std::string dump;
    ASSERT_EQ(run_program_output({"tiffinfo", "-d", file}, &dump, ProgramErrors::shown), 0);
    const size_t strip = dump.find("Strip 0:");
    ASSERT_NE(strip, std::string::npos);
    std::istringstream hex(dump.substr(strip + 8));
    std::vector<unsigned> bytes;
    std::string word;
    while (hex >> word)
        bytes.push_back(unsigned(std::stoul(word, nullptr, 16)));
    ASSERT_EQ(bytes.size(), 1200u * 800u * 2u);
    unsigned lowest = 65535, highest = 0, not_shifted = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // libtiff decodes the samples into the machine's order (little-endian).
        const unsigned v = bytes[i] | (bytes[i + 1] << 8);
        not_shifted += (v & 0xF) != 0;
        lowest = v < lowest ? v : lowest;
        highest = v > highest ? v : highest;
    }
    EXPECT_EQ(not_shifted, 0u) << "samples not moved to the top of the range";
    EXPECT_LE(highest, 65520u);
    EXPECT_LT(lowest, highest) << "a flat picture";

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(5000), 0);
}

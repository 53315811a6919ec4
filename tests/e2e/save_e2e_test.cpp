// The real program saves a still of its live picture: a touch of Capture,
// Save in the preview, a name typed on the picture keyboard, TIFF at 16 bit,
// and the file read back with libtiff's own tool.
#include "platform/system_commands.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/save_window.h"
#include "tests/e2e/test_files.h"
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;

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
    ASSERT_TRUE(x.wait_until_moving(kCameraArea, kStartTimeoutMs)) << "no live picture";
    x.click(kCaptureX, kCaptureY);

    // The preview of the still; Save through its button's mnemonic.
    Area preview{};
    Window preview_window = 0;
    ASSERT_TRUE(eventually([&] { return (preview_window = x.other_toplevel(main, false, &preview)) != 0; },
                           kStartTimeoutMs))
        << "no preview after Capture";
    EXPECT_EQ(preview.x, (800 - preview.width) / 2) << "the preview is centred";
    x.screenshot().save_ppm(shot_path("save-preview"));
    ASSERT_TRUE(xdotool({"windowfocus", std::to_string(preview_window), "key", "alt+s"}));

    Area window{};
    ASSERT_TRUE(eventually([&] { return x.other_toplevel(main, true, &window) != 0; }, 10000))
        << "no save window at (0, 1)";
    // The dialog's content border lies around the 800 x 436 layout.
    const SaveWindowTouches save(x, window);
    ASSERT_TRUE(save.fits()) << "the save window is " << window.width << " wide";
    ASSERT_TRUE(save.type_name("GEL-7", kDefaultNameLength));
    // The factory default type is jpeg at 8 bit.
    save.touch(kSaveTiff);
    save.touch(kSaveSixteenBit);
    x.screenshot().save_ppm(shot_path("save-window"));
    save.touch(kSaveButton);

    const std::string file = root.path("/var/tavo_images/GEL-7.tiff");
    ASSERT_TRUE(eventually([&] { return root.exists("/var/tavo_images/GEL-7.tiff"); }, 10000))
        << "no file " << file;
    EXPECT_TRUE(eventually([&] { return x.other_toplevel(main, true) == 0; }, 10000))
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

// The operator's main journey on the real program, with real pointer input:
// freeze and unfreeze (the BG-LED off and back on in tavo-plc-sim), a
// capture at a short and at a long exposure, each saved through the preview
// and the picture keyboard as TIFF and PNG, then a multiple capture whose
// fourth thumbnail is saved. The files are read back with Python's PIL; the
// stamps expected in their pixels are drawn with the program's own glyphs.
//
// GoogleTest first: the X headers' macros (None, Bool) break its templates.
#include <gtest/gtest.h>

#include "acquisition/camera_fonts.h"
#include "acquisition/frame_hooks.h"
#include "acquisition/live_texts.h"
#include "acquisition/stamps.h"
#include "settings/settings.h"
#include "tests/e2e/drawn_buttons.h"
#include "tests/e2e/main_window_layout.h"
#include "tests/e2e/save_window.h"
#include "tests/e2e/x_session.h"
#include "tests/support/pil_reader.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/temp_root.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
constexpr int kDialogTimeoutMs = 15000;
constexpr int kWidth = 1200, kBandRows = 800, kBandFirstRow = 400; // mask 50 %
constexpr unsigned kMax8bitOn12 = 255 * 16;

// Single capture, TIFF 16 bit by default, exposure 0.060 s, gain 0, gamma
// 1.0, the BG-LED on at start, title GEL1 stamped with every line, mask 50 %.
const char kSingleSettings[] = "0,1,1\n0,1\n0,0.060,0.060\n0,0,0\n0,10,10\n0.05\n0,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
                               "XELTA,6089,\n1\n1\nGEL1,\n1\n1,1,1\n0\n";
// The same in the multiple-exposure mode, at 0.050 s with a 10 % step.
const char kMultipleSettings[] = "0,1,1\n0,1\n0,0.050,0.050\n0,0,0\n0,10,10\n0.05\n1,10\n1,30\n1,30\n1,30\n1,30\n1,50\n"
                                 "XELTA,6089,\n1\n1\nGEL1,\n1\n1,1,1\n0\n";
const char kTitle[] = "GEL1";

// The exposure entry's up arrow (its middle).
constexpr int kExposureUpX = 118 + 14, kExposureUpY = 367 + 26;
// The BG-LED's place on the left panel, where the frozen indicator covers it.
const Area kBgLed = {21, 137, 110, 90};

// The toolkit draws the dialogs' children into their top-level windows
// (no X window of their own), so they are found in screenshots: the
// preview and series windows stand on their own background colour.
const Rgb kDialogBackground = {0, 187, 187}; // "#00BBBB"

Area geometry(const XSession &x, Window w)
{
    Area r{0, 0, 0, 0};
    x.window_geometry(w, r.x, r.y, r.width, r.height);
    return r;
}

// The preview's buttons are Print, Save and Cancel, left to right, on the
// background below the picture.
bool click_preview_save(const XSession &x, Window preview)
{
    const Area r = geometry(x, preview);
    if (!x.wait_until_drawn(r, kDialogTimeoutMs))
        return false;
    return touch_drawn_button(x, x.settled_screenshot(r), r, kDialogBackground, 3, 1);
}

// The series window's six thumbnails, in reading order: 180-wide boxes in
// three columns, found by their top rows; empty until each shows its frame
// in its middle rows.
std::vector<Area> series_thumbnails(const XSession &x, Window series, bool &all_shown)
{
    const Area r = geometry(x, series);
    const Screenshot shot = x.screenshot();
    std::vector<Area> found;
    for (int y = r.y; y < std::min(r.y + r.height, shot.height) && found.size() < 6; y++) {
        std::vector<std::array<int, 2>> boxes;
        for (const auto &run : runs_in_row(shot, r, y, kDialogBackground, 170))
            if (run[1] >= 178 && run[1] <= 184)
                boxes.push_back(run);
        if (boxes.size() != 3)
            continue;
        for (const auto &b : boxes)
            found.push_back({b[0], y, b[1], 240});
        y += 240; // past this row of thumbnails
    }
    all_shown = found.size() == 6;
    for (const Area &t : found) {
        const Rgb face = shot.at(t.x + 1, t.y + 1);
        all_shown = all_shown && t.y + 120 < shot.height && shot.count(face, t.x, t.y + 120, t.width, 1) < t.width;
    }
    return found;
}

// ---- What the stills should carry ----

unsigned curve(unsigned v, double gamma)
{
    return unsigned(4095.0 * std::pow(v / 4095.0, gamma));
}

struct Region {
    int first_row, x0, x1;
};
constexpr int kBoxRows = kGlyphCellSize;

Region title_region()
{
    const int len = int(std::strlen(kTitle));
    const int x0 = title_start_x(size_t(len));
    return {0, x0, x0 + (len - 1) * kFontAdvance + kGlyphCellSize};
}

// Only the exposure item: the gain item covers the line from 470 on.
Region exposure_region(bool twelve_bit)
{
    const int above = kStampRowsAbove - (twelve_bit ? kParameterRowsBelowDate16 : kParameterRowsBelowDate);
    return {kBandRows - above, BOTTOM_POS_FONT_X, BOTTOM_POS_FONT_X + kExposureItemWidth};
}

// The still's samples (12-bit) over a region, as this system stamps them:
// an 8-bit frame is stamped whole and its band taken to the 12-bit scale
// (gamma 1.0); a 12-bit still is stamped as cut.
std::vector<unsigned> expected_stamps(bool twelve_bit, bool multi, double exposure, const Region &title,
                                      const Region &exposure_item)
{
    b_multi_capture = multi;
    d_multi_capture = exposure;
    std::vector<unsigned> out;
    if (twelve_bit) {
        std::vector<guint16> still(size_t(kWidth) * kBandRows, 0);
        stamp_title_in_buffer(still.data(), kWidth, kBandRows, kStampRowsAbove, 1);
        stamp_exposure_in_buffer(still.data(), kWidth, kBandRows, kBandRows + kParameterRowsBelowDate16, 1,
                                 BOTTOM_POS_FONT_X);
        for (const Region &r : {title, exposure_item})
            for (int y = r.first_row; y < r.first_row + kBoxRows; y++)
                for (int x = r.x0; x < r.x1; x++)
                    out.push_back(still[size_t(y) * kWidth + x]);
    } else {
        std::vector<guchar> frame(size_t(kWidth) * 1600, 0);
        stamp_title_in_buffer(frame.data(), kWidth, 1600, stamp_title_height(1600, 50), 0);
        stamp_exposure_in_buffer(frame.data(), kWidth, 1600, stamp_date_height(1600, 50) + kParameterRowsBelowDate, 0,
                                 BOTTOM_POS_FONT_X);
        for (const Region &r : {title, exposure_item})
            for (int y = r.first_row; y < r.first_row + kBoxRows; y++)
                for (int x = r.x0; x < r.x1; x++)
                    out.push_back(curve(frame[size_t(y + kBandFirstRow) * kWidth + x] * 16u, 1.0));
    }
    b_multi_capture = false;
    return out;
}

std::vector<unsigned> file_stamps(const ReadImage &image, const Region &title, const Region &exposure_item)
{
    std::vector<unsigned> out;
    for (const Region &r : {title, exposure_item})
        for (int y = r.first_row; y < r.first_row + kBoxRows; y++)
            for (int x = r.x0; x < r.x1; x++)
                out.push_back(image.samples[size_t(y) * image.width + x] >> 4);
    return out;
}

// The glyphs and the entry texts the program stamps with.
void prepare_stamp_texts(const char *exposure)
{
    static bool built = false;
    if (!built) {
        build_camera_fonts();
        built = true;
    }
    std::snprintf(c_def_title, sizeof c_def_title, "%s", kTitle);
    overlay_sync_title();
    overlay_set_entry_texts(exposure, "0", "1.0");
}

void check_still_file(const std::string &path, const char *format, bool twelve_bit, bool multi, double exposure,
                      const char *exposure_text)
{
    SCOPED_TRACE(path);
    const ReadImage image = read_with_pil(path);
    ASSERT_TRUE(image.ok) << "PIL could not read the file";
    EXPECT_EQ(image.format, format);
    // 16-bit grey: PIL's "I;16" for TIFF, its 32-bit "I" for PNG.
    EXPECT_TRUE(image.mode == "I;16" || image.mode == "I") << image.mode;
    ASSERT_EQ(image.width, kWidth) << "the still is not cut to the 50 % mask";
    ASSERT_EQ(image.height, kBandRows) << "the still is not cut to the 50 % mask";
    const unsigned top = *std::max_element(image.samples.begin(), image.samples.end()) >> 4;
    if (twelve_bit)
        EXPECT_GT(top, kMax8bitOn12) << "no 12-bit values in a 12-bit still";
    else
        EXPECT_LE(top, kMax8bitOn12);

    prepare_stamp_texts(exposure_text);
    const Region title = title_region(), item = exposure_region(twelve_bit);
    const std::vector<unsigned> stamps = file_stamps(image, title, item);
    EXPECT_TRUE(stamps == expected_stamps(twelve_bit, multi, exposure, title, item))
        << "the title and exposure stamps are not in the pixels";
}

// Preview, then the save window: the typed name, a type and depth, Save.
void save_through_dialogs(const XSession &x, Window main, const std::string &name, bool png, Window beneath = 0)
{
    const Window preview = x.wait_for_dialog(main, kDialogTimeoutMs, 0, beneath);
    ASSERT_NE(preview, 0u) << "no preview";
    ASSERT_TRUE(click_preview_save(x, preview)) << "the preview's three buttons were not found";
    ASSERT_TRUE(x.wait_gone(preview, kDialogTimeoutMs));

    const Window window = x.wait_for_dialog(main, kDialogTimeoutMs, 800, beneath);
    ASSERT_NE(window, 0u) << "no save window";
    // Its layout is found in a screenshot: once it is drawn.
    x.settled_screenshot(geometry(x, window));
    const SaveWindowTouches save(x, geometry(x, window));
    ASSERT_TRUE(save.fits()) << "the save window's layout was not found";
    // The name starts as the stamped title; four Backs clear it.
    ASSERT_TRUE(save.type_name(name, int(std::strlen(kTitle)))) << "no keys type " << name;
    if (png) {
        save.touch(kSavePng);
        save.touch(kSaveSixteenBit);
    }
    save.touch(kSaveButton);
    ASSERT_TRUE(x.wait_gone(window, kDialogTimeoutMs)) << "the save window stayed open";
}

bool file_appears(const TempRoot &root, const std::string &fixed)
{
    return eventually([&] { return root.exists(fixed); }, kDialogTimeoutMs);
}

} // namespace

TEST(CaptureE2E, FreezeThenShortAndLongCapturesSavedAsTiffAndPng)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kSingleSettings);
    PlcSimProcess sim;
    XSession x;
    TavoProcess tavo(root.dir(), {"TAVO_PLC_PORT=" + sim.port(), "P95D_ABSENT=1"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_TRUE(sim.wait_for_last_write({1, 0, 0}, 0, 5000)) << "the BG-LED was not switched on at start";

    // Freeze: the BG-LED goes off and its frozen indicator covers its button.
    ASSERT_TRUE(x.wait_until_drawn(kBgLed, kDialogTimeoutMs)) << "the BG-LED button was never drawn";
    const Screenshot live = x.settled_screenshot(kBgLed);
    size_t from = sim.line_count();
    x.click(kFreezeX, kFreezeY);
    EXPECT_TRUE(sim.wait_for_last_write({0, 0, 0}, from, 5000)) << "freeze left the BG-LED on";
    EXPECT_TRUE(eventually([&] { return x.screenshot().differs_in(live, kBgLed); },
                           kDialogTimeoutMs))
        << "the frozen BG-LED indicator never showed";
    x.settled_screenshot(kBgLed);
    from = sim.line_count();
    x.click(kFreezeX + 10, kFreezeY + 5);
    EXPECT_TRUE(sim.wait_for_last_write({1, 0, 0}, from, 5000)) << "unfreeze did not switch the BG-LED back on";
    x.settled_screenshot(kBgLed);

    // 0.060 s: the converted live frame, saved as a 16-bit TIFF.
    x.click(kCaptureX, kCaptureY);
    save_through_dialogs(x, main, "SHORT1", false);
    ASSERT_TRUE(file_appears(root, "/var/tavo_images/SHORT1.tiff"));
    check_still_file(root.path("/var/tavo_images/SHORT1.tiff"), "TIFF", false, false, 0.060, "0.060");

    // One step up to 0.070 s: a true 12-bit exposure, saved as a 16-bit PNG.
    const Screenshot at_short = x.settled_screenshot(kLeftPanel);
    x.click(kExposureUpX, kExposureUpY);
    EXPECT_TRUE(eventually([&] { return x.screenshot().differs_in(at_short, kLeftPanel); }, kDialogTimeoutMs))
        << "the exposure step up was never shown";
    x.settled_screenshot(kLeftPanel);
    x.click(kCaptureX + 10, kCaptureY + 5);
    save_through_dialogs(x, main, "LONG1", true);
    ASSERT_TRUE(file_appears(root, "/var/tavo_images/LONG1.png"));
    check_still_file(root.path("/var/tavo_images/LONG1.png"), "PNG", true, false, 0.070, "0.070");

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
}

TEST(CaptureE2E, MultipleCaptureSavesTheFourthThumbnailWithItsOwnExposure)
{
    TempRoot root;
    root.write("/etc/tavo.conf", kMultipleSettings);
    XSession x;
    TavoProcess tavo(root.dir(), {"P95D_ABSENT=1"});
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";
    ASSERT_NE(x.wait_for_main_window(kStartTimeoutMs), 0u) << "the main window was never drawn";

    x.click(kCaptureX, kCaptureY);
    const Window series = x.wait_for_dialog(main, kDialogTimeoutMs);
    ASSERT_NE(series, 0u) << "no series window";

    // The six thumbnails, once every one shows its frame.
    std::vector<Area> thumbnails;
    bool all_shown = false;
    eventually(
        [&] {
            thumbnails = series_thumbnails(x, series, all_shown);
            return all_shown;
        },
        30000);
    ASSERT_TRUE(all_shown) << "the series never showed six frames";
    x.settled_screenshot(geometry(x, series));

    const Area &fourth = thumbnails[3];
    x.click(fourth.x + fourth.width / 2, fourth.y + fourth.height / 2);
    save_through_dialogs(x, main, "MULTI4", false, series);
    ASSERT_TRUE(x.wait_gone(series, kDialogTimeoutMs)) << "the series window stayed after the save";
    ASSERT_TRUE(file_appears(root, "/var/tavo_images/MULTI4.tiff"));
    // Frame 3 of a 0.050 s series with a 10 % step: 0.050 x 1.3.
    check_still_file(root.path("/var/tavo_images/MULTI4.tiff"), "TIFF", false, true, 0.065, "0.050");

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(10000), 0);
}

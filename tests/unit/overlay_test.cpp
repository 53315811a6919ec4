// The glyph cache, the text stamps, the negative and the frame hooks.
#include <gtest/gtest.h>

#include "acquisition/camera_fonts.h"
#include "acquisition/frame_hooks.h"
#include "acquisition/live_texts.h"
#include "acquisition/negative.h"
#include "acquisition/stamps.h"
#include "camera/camera.h"
#include "platform/report_limit.h"
#include "settings/settings.h"
#include "shell/flags.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the stamping of camera frames in layers, each measured against the one below: glyph cells
// against FreeType's bitmaps, the two renderers against the cells, and the stamps and frame hooks
// against whole frames drawn by draw_text_line at literal positions. The code under test works on
// globals: the switches, the title, the entry texts, the date line and the report limit's clock.
// The fixture's SetUp therefore puts the switches, texts and clock back before each test. The
// 8-bit date stamp leaves its line in shared storage, where the 16-bit stamp and date_now() read
// it, so an expected frame with a live date has to be built after the hook has run.
constexpr int kW = 1200, kH = 1600; // the portrait live frame

// ---- Helpers ----

std::vector<std::string> *captured_criticals = nullptr;

// A plain function for GLib, which reaches the collecting object through the global pointer. With
// no collector alive the message is dropped.
void collect_critical(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer data)
{
    if (captured_criticals != nullptr)
        captured_criticals->push_back(message);
}

// Collects the GLib criticals raised while it lives.
class CriticalLog {
public:
    // One collector at a time: the destructor clears the pointer and does not bring back an
    // earlier one.
    CriticalLog()
    {
        captured_criticals = &messages;
        // The fatal and recursion flags are part of the mask because GLib looks a handler up by
        // all the flags of a message; a critical raised with one of them set would otherwise miss
        // this handler. The null domain takes messages logged without a domain.
        id_ = g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                                collect_critical, nullptr);
    }
    ~CriticalLog()
    {
        // The handler goes before the pointer is cleared and the vector dies, so GLib holds no
        // handler that leads to them.
        g_log_remove_handler(nullptr, id_);
        captured_criticals = nullptr;
    }
    std::vector<std::string> messages;

private:
    guint id_;
};

// Microseconds, as the report limit counts them: 1000000 is the second between two reports.
int64_t fake_now = 0;
int64_t fake_clock() { return fake_now; }

// The expected 8-bit value of a cell sample: 0 becomes 1, 251 to 255 become 250, and the rest
// stays, so 128 gives 128. A drawn box therefore has no 0 and no 255, which several tests use to
// tell box from background.
uint8_t gray(uint8_t coverage) { return coverage > 250 ? 250 : coverage == 0 ? 1 : coverage; }

std::string captured_stdout()
{
    // Text still in stdio's buffer belongs to the capture that is about to end.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Every switch of the lines, and the texts the stamps print.
struct StampSetup {
    bool title = true, date = true, exposure = true, gain = true, gamma = true;
    const char *title_text = "GEL 2024 LANE A-F";
    // Exposure, gain and gamma are texts as the entries show them, not numbers; the stamps print
    // them as they stand.
    const char *exposure_text = "0.500", *gain_text = "7", *gamma_text = "1.0";
};

StampSetup titled(const char *title)
{
    StampSetup s;
    s.title_text = title;
    return s;
}

StampSetup with_texts(const char *exposure, const char *gain, const char *gamma)
{
    StampSetup s;
    s.exposure_text = exposure;
    s.gain_text = gain;
    s.gamma_text = gamma;
    return s;
}

StampSetup shown(bool title, bool date, bool exposure, bool gain, bool gamma)
{
    StampSetup s;
    s.title = title;
    s.date = date;
    s.exposure = exposure;
    s.gain = gain;
    s.gamma = gamma;
    return s;
}

void apply(const StampSetup &s)
{
    b_def_title = s.title;
    b_def_date = s.date;
    b_def_exposure = s.exposure;
    b_def_gain = s.gain;
    b_def_gamma = s.gamma;
    g_strlcpy(c_def_title, s.title_text, sizeof c_def_title);
    // The stamps print a copy of the title, so the array has to be filled before this call. In the
    // other order they would go on with the previous title.
    overlay_sync_title();
    overlay_set_entry_texts(s.exposure_text, s.gain_text, s.gamma_text);
}

// The reference: every text drawn through draw_text_line at an explicit row.
struct Line {
    std::string text;
    // The upper left corner of the first character's box in the frame. This is the drawn row, 80
    // less than the height given to a stamp function.
    int x, y;
};

// Takes the frame by value and returns it drawn, so the caller's frame stays as it was. Lines are
// drawn in list order and a later box overwrites an earlier one. y12 has to agree with T: true for
// 16-bit samples, false for 8-bit ones.
template <typename T>
std::vector<T> expected_frame(std::vector<T> frame, int width, int rows, const std::vector<Line> &lines, bool y12)
{
    for (const Line &l : lines)
        draw_text_line(frame.data(), width, rows, y12 ? draw_fonts_to_y12 : draw_fonts_to_gray, l.x, l.y, l.text.c_str());
    return frame;
}

// "Date:dd/mm/yyyy hh:mm:ss"
bool has_date_shape(const std::string &line)
{
    // A 9 stands for any digit and every other character for itself. The lengths are compared
    // first, so the loop cannot run past the line.
    const std::string shape = "Date:99/99/9999 99:99:99";
    if (line.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
            return false;
    return true;
}

std::string date_now() // what the last 8-bit date stamp printed
{
    char text[kDateTextSize];
    get_date_text(text);
    return text;
}

class OverlayTest : public ::testing::Test {
protected:
    // The cells are built once for the suite and shared by its tests, so a test that replaces them
    // has to build them again.
    static void SetUpTestSuite() { build_camera_fonts(); }

    // Starts each test from live, positive, unmasked frames with gamma 1, every line switched on
    // and no series running. Tests change these globals freely and do not restore them.
    void SetUp() override
    {
        os_freeze = false;
        b_reversed = false;
        s_addinfo = true;
        i_mask_size = 100.0;
        gamma_factor = 1.0;
        b_multi_capture = false;
        d_multi_capture = 0.001;
        apply(StampSetup{});
        report_limit_set_clock(nullptr);
        // Forgets the last report. Otherwise a test that expects one could have it held back by a
        // report from the test before.
        camera_fonts_reset_report_limit();
    }
};

// ---- Glyph cache ----

TEST_F(OverlayTest, TheRealFontGivesEveryPrintableCharacterACell)
{
    // 0x20 to 0x7E are 95 characters. A string of length 95 that gives a set of 95 has no
    // duplicates, and the loop then shows that each of them is in it.
    std::set<char> order(kCameraFontBuildOrder, kCameraFontBuildOrder + std::strlen(kCameraFontBuildOrder));
    EXPECT_EQ(std::strlen(kCameraFontBuildOrder), 95u);
    EXPECT_EQ(order.size(), 95u);
    for (int c = 0x20; c <= 0x7E; ++c) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c)));
        EXPECT_TRUE(order.count(static_cast<char>(c)));
        // An ASSERT, because the cell is read right after it.
        ASSERT_NE(camera_font_cell(c), nullptr);
        const uint8_t *cell = camera_font_cell(c);
        // A cell is 40 by 40 bytes of coverage. The space has a cell too, but an empty one.
        const int covered = static_cast<int>(std::count_if(cell, cell + 1600, [](uint8_t v) { return v != 0; }));
        if (c == ' ')
            EXPECT_EQ(covered, 0);
        else
            EXPECT_GT(covered, 0);
    }
    // Codes outside the range give null instead of wrapping: 300 cut to a byte would be 44, the
    // comma. 0xC3 is a byte that begins two-byte UTF-8 letters.
    for (int c : {0, 0x1F, 0x7F, 0x80, 0xC3, 0xFF, -1, 300})
        EXPECT_EQ(camera_font_cell(c), nullptr) << c;
}

TEST_F(OverlayTest, VerticalOffsetsFollowTheTable)
{
    // The offset is 6 unless the rows below name the character, so every printable character has
    // an expected value and not just the listed ones.
    std::map<int, int> dy;
    for (int c = 0x20; c <= 0x7E; ++c)
        dy[c] = 6;
    const std::pair<int, const char *> rows[] = {
        {-1, "|"}, {0, "$()@Q[]j{}"}, {2, "#/;\\"}, {3, "pqy"}, {4, "GOS"}, {5, "!&g"},
        {7, "+?t"}, {9, "bdi"}, {10, ":^hkl"}, {11, "acefmnorsuvwxz"}, {12, "<>"},
        {15, "\"'*`~"}, {16, "_"}, {17, ","}, {18, "="}, {22, "."}, {25, "-"},
    };
    for (const auto &r : rows)
        for (const char *p = r.second; *p; ++p)
            dy[static_cast<unsigned char>(*p)] = r.first;
    for (const auto &[c, want] : dy)
        EXPECT_EQ(camera_font_dy(c), want) << static_cast<char>(c);
}

// Each cell holds FreeType's bitmap at column bitmap_left + 2 and row
// (rows - bitmap_top) + dy, and nothing else.
TEST_F(OverlayTest, CellsHoldTheRenderedBitmapAtItsPlace)
{
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, kCameraFontPath, 0, &face), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 36, 0), 0);
    for (const char *p = "A0g.-|_j~Q:%y="; *p; ++p) {
        const int c = static_cast<unsigned char>(*p);
        SCOPED_TRACE(std::string(1, *p));
        ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_RENDER), 0);
        const FT_Bitmap &bm = face->glyph->bitmap;
        std::vector<uint8_t> want(1600, 0);
        const int col = face->glyph->bitmap_left + 2;
        const int row = static_cast<int>(bm.rows) - face->glyph->bitmap_top + camera_font_dy(c);
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned x = 0; x < bm.width; ++x) {
                const int cy = row + static_cast<int>(y), cx = col + static_cast<int>(x);
                // Checked before the write into want, since a bitmap reaching out of the 40 by 40
                // cell would land outside the vector or in the next row.
                ASSERT_TRUE(cy >= 0 && cy < 40 && cx >= 0 && cx < 40);
                // FreeType's rows are pitch bytes apart, which can be more than the width.
                if (bm.buffer[y * bm.pitch + x] != 0)
                    want[cy * 40 + cx] = bm.buffer[y * bm.pitch + x];
            }
        // All 1600 bytes are compared, so coverage outside the bitmap's place fails as well as a
        // shifted glyph.
        EXPECT_EQ(std::vector<uint8_t>(camera_font_cell(c), camera_font_cell(c) + 1600), want);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

class MissingFontTest : public OverlayTest {
protected:
    // The cache is global. Without the rebuild, tests that run later would find null cells.
    void TearDown() override
    {
        build_camera_fonts();
        report_limit_set_clock(nullptr);
    }
};

TEST_F(MissingFontTest, AMissingFontFileLeavesEveryEntryNullAndFramesUnstamped)
{
    testing::internal::CaptureStdout();
    build_camera_fonts_from("/nonexistent/fonts/FreeMonoBold.ttf");
    EXPECT_EQ(captured_stdout(), " (FT)New Face failed!\n");
    // The fixture had built real glyphs before, so this also shows that a failed build drops the
    // old ones.
    for (uint8_t *cell : camera_fonts)
        EXPECT_EQ(cell, nullptr);

    // The clock stands still while the frame is stamped, so its length in real time cannot let a
    // second report through.
    fake_now = 1000000;
    report_limit_set_clock(fake_clock);
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH, 77);
    const std::vector<uint8_t> before = frame;
    CriticalLog log;
    ccd_new_frame_callback(frame.data(), kW, kH, TRUE);
    EXPECT_EQ(frame, before);
    // A whole frame of missing glyphs reports once, not once per character.
    ASSERT_EQ(log.messages.size(), 1u);
    // The report names the renderer that was called, here the 8-bit one.
    EXPECT_NE(log.messages[0].find("draw_fonts_to_gray"), std::string::npos) << log.messages[0];
    EXPECT_NE(log.messages[0].find("'font != NULL' failed"), std::string::npos) << log.messages[0];
}

TEST_F(MissingFontTest, TheMissingGlyphReportIsLimitedToOneASecond)
{
    testing::internal::CaptureStdout();
    build_camera_fonts_from("/nonexistent/font.ttf");
    captured_stdout();
    report_limit_set_clock(fake_clock);
    fake_now = 5000000;
    // 100 by 100 samples of 16 bits are 20000 bytes, so the same buffer has ample room for the 200
    // by 50 frame of the 8-bit calls.
    std::vector<uint16_t> frame(100 * 100, 0);
    CriticalLog log;

    // The first report. The limit is shared by both renderers, so the 8-bit calls that follow are
    // held back by this 16-bit one.
    draw_fonts_to_y12(frame.data(), 100, 100, 0, 0, 'A');
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_NE(log.messages[0].find("draw_fonts_to_y12"), std::string::npos);
    for (int i = 0; i < 10; ++i)
        draw_fonts_to_gray(frame.data(), 200, 50, 0, 0, 'B');
    // One microsecond short of a full second: the eleventh call in a row is still held back.
    fake_now += 999999;
    draw_fonts_to_gray(frame.data(), 200, 50, 0, 0, 'C');
    EXPECT_EQ(log.messages.size(), 1u);
    // Now exactly one second has passed and the next call reports. The 11 in its text are the ten
    // B and the one C.
    fake_now += 1;
    draw_fonts_to_gray(frame.data(), 200, 50, 0, 0, 'D');
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_NE(log.messages[1].find("'font != NULL' failed (11 more since the last report)"), std::string::npos)
        << log.messages[1];
    // With no glyph not even the box background is drawn.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 100 * 100);
}

// ---- Renderers ----

TEST_F(OverlayTest, GrayBoxesHoldOnlyValuesFrom1To250)
{
    // Black and white backgrounds together show that the box replaces what was there instead of
    // blending with it.
    for (uint8_t background : {0, 255}) {
        for (int c = 0x20; c <= 0x7E; ++c) {
            std::vector<uint8_t> frame(100 * 60, background);
            draw_fonts_to_gray(frame.data(), 100, 60, 30, 10, c);
            const uint8_t *cell = camera_font_cell(c);
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 100; ++x) {
                    // The box has its upper left corner at 30, 10 and takes 40 columns and 40
                    // rows, so it ends at 69, 49.
                    const bool in_box = x >= 30 && x < 70 && y >= 10 && y < 50;
                    const uint8_t want = in_box ? gray(cell[(y - 10) * 40 + x - 30]) : background;
                    ASSERT_EQ(frame[y * 100 + x], want) << "char " << c << " at " << x << "," << y;
                    if (in_box) {
                        ASSERT_TRUE(frame[y * 100 + x] >= 1 && frame[y * 100 + x] <= 250);
                    }
                }
        }
    }
    // The glyphs do have coverage 0, 251 to 254 and 255: the mapping is exercised.
    const uint8_t *a = camera_font_cell('A');
    for (uint8_t v : {0, 251, 252, 253, 254, 255})
        EXPECT_NE(std::find(a, a + 1600, v), a + 1600) << int(v);
}

// Coverage 255 gives 4080, just under the 12-bit maximum of 4095. Coverage 0 is written as 0, so
// the box is black even on a white frame.
TEST_F(OverlayTest, Y12BoxesAreCoverageTimes16OnABlackBackground)
{
    std::vector<uint16_t> frame(80 * 50, 0xFFFF);
    draw_fonts_to_y12(frame.data(), 80, 50, 5, 3, 'M');
    const uint8_t *cell = camera_font_cell('M');
    bool full = false, background = false;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x) {
            const bool in_box = x >= 5 && x < 45 && y >= 3 && y < 43;
            const uint16_t got = frame[y * 80 + x];
            if (!in_box) {
                ASSERT_EQ(got, 0xFFFF);
                continue;
            }
            const uint8_t cov = cell[(y - 3) * 40 + x - 5];
            ASSERT_EQ(got, cov * 16);
            // These two flags make sure that both ends of the range occurred in the glyph;
            // otherwise the comparison could pass without having met them.
            full |= cov == 255 && got == 4080;
            background |= cov == 0 && got == 0;
        }
    EXPECT_TRUE(full);
    EXPECT_TRUE(background);
}

TEST_F(OverlayTest, CharactersAdvanceBy25AndEachBoxCoversTheRightOfThePreviousOne)
{
    std::vector<uint8_t> frame(200 * 40, 0);
    draw_text_line(frame.data(), 200, 40, draw_fonts_to_gray, 10, 0, "AB");
    const uint8_t *a = camera_font_cell('A'), *b = camera_font_cell('B');
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            uint8_t want = 0;
            // B is tested first because it is drawn last. Its box starts at 10 + 25 = 35, while
            // A's runs to 49, so B's box takes the last 15 columns of A, background included.
            if (x >= 35 && x < 75)
                want = gray(b[y * 40 + x - 35]);
            else if (x >= 10 && x < 35)
                want = gray(a[y * 40 + x - 10]);
            ASSERT_EQ(frame[y * 200 + x], want) << x << "," << y;
        }
}

TEST_F(OverlayTest, ATenCharacterTitleStartsAt450AndEndsAt714)
{
    apply(titled("ABCDEFGHIJ"));
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * 200, 0);
    stamp_title_in_buffer(frame.data(), kW, 200, 80, 0);
    // The 8-bit boxes hold at least 1, so on a black frame the nonzero samples mark the full boxes
    // and not just the strokes.
    int min_x = kW, max_x = -1, min_y = 200, max_y = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < kW; ++x)
            if (frame[static_cast<size_t>(y) * kW + x] != 0) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
                min_y = std::min(min_y, y);
                max_y = std::max(max_y, y);
            }
    EXPECT_EQ(min_x, 450);
    // The last of ten boxes starts at 450 + 9 * 25 = 675 and is 40 wide, which ends at 714.
    EXPECT_EQ(max_x, 714);
    EXPECT_EQ(min_y, 0);
    EXPECT_EQ(max_y, 39);
    // The start is 570 - 12 * length. 47 characters start at 6 and are the longest title that
    // begins inside the frame; 99 start at -618.
    EXPECT_EQ(title_start_x(10), 450);
    EXPECT_EQ(title_start_x(0), 570);
    EXPECT_EQ(title_start_x(47), 6);
    EXPECT_EQ(title_start_x(99), -618);
}

TEST_F(OverlayTest, AnEmptyTitleDrawsNothing)
{
    apply(titled(""));
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * 100, 0);
    stamp_title_in_buffer(frame.data(), kW, 100, 80, 0);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), kW * 100);
}

// A frame with guard zones on both sides: nothing may be written there, and
// inside the frame each sample is either untouched or the cell's value.
template <typename T>
struct Guarded {
    // In samples, on each side. A write that strays by many rows still lands in memory the test
    // owns and can check.
    static constexpr size_t kGuard = 64 * 1024;
    // Cut to 0xA5 for 8-bit samples, as the fill is cut to 0x42. The two differ in both types, so
    // guard and frame cannot be mistaken for each other.
    static constexpr T kGuardValue = static_cast<T>(0xA5A5);
    static constexpr T kFill = static_cast<T>(0x4242);
    int width, rows;
    std::vector<T> storage;
    // The whole storage is filled with the guard value first and the frame part is then painted
    // over, which leaves the guards on both sides.
    Guarded(int w, int r) : width(w), rows(r), storage(kGuard * 2 + static_cast<size_t>(w) * r, kGuardValue)
    {
        std::fill(frame(), frame() + static_cast<size_t>(w) * r, kFill);
    }
    T *frame() { return storage.data() + kGuard; }
    bool guards_intact() const
    {
        const auto begin = storage.begin(), end = storage.end();
        return std::all_of(begin, begin + kGuard, [](T v) { return v == kGuardValue; }) &&
               std::all_of(end - kGuard, end, [](T v) { return v == kGuardValue; });
    }
};

// Draws one glyph and compares every sample of the frame. A failed ASSERT leaves this function but
// not the calling test, so the remaining positions are still tried.
template <typename T>
void check_clipped_glyph(int width, int rows, int x, int y, int c)
{
    // The sample size chooses the renderer, so the type and the format cannot disagree.
    constexpr bool y12 = sizeof(T) == 2;
    Guarded<T> g(width, rows);
    (y12 ? draw_fonts_to_y12 : draw_fonts_to_gray)(g.frame(), width, rows, x, y, c);
    ASSERT_TRUE(g.guards_intact()) << width << "x" << rows << " at " << x << "," << y;
    const uint8_t *cell = camera_font_cell(c);
    for (int fy = 0; fy < rows; ++fy)
        for (int fx = 0; fx < width; ++fx) {
            // In 64 bits, since the positions include INT_MIN: 5 - INT_MIN is 2147483653, which an
            // int cannot hold.
            const long long cx = static_cast<long long>(fx) - x, cy = static_cast<long long>(fy) - y;
            T want = Guarded<T>::kFill;
            if (cx >= 0 && cx < 40 && cy >= 0 && cy < 40) {
                const uint8_t cov = cell[cy * 40 + cx];
                want = y12 ? static_cast<T>(cov * 16) : static_cast<T>(gray(cov));
            }
            ASSERT_EQ(g.frame()[static_cast<size_t>(fy) * width + fx], want)
                << width << "x" << rows << " box at " << x << "," << y << " sample " << fx << "," << fy;
        }
}

TEST_F(OverlayTest, BoxesAtEveryEdgeAreClippedToTheFrame)
{
    const int width = 120, rows = 90;
    // At -40 the box is just outside on the left and at -39 one column is left. At 80 it fits
    // exactly, at 81 it loses a column, at 119 one remains and at 120 none. Near INT_MAX the right
    // edge x + 40 does not fit in an int.
    const int xs[] = {INT_MIN, -1000, -40, -39, -20, -1, 0, 1, 40, width - 41, width - 40, width - 39, width - 1, width, width + 7, INT_MAX - 10, INT_MAX};
    const int ys[] = {INT_MIN, -40, -39, -25, -1, 0, 25, rows - 41, rows - 40, rows - 39, rows - 1, rows, INT_MAX};
    for (int x : xs)
        for (int y : ys) {
            check_clipped_glyph<uint8_t>(width, rows, x, y, 'W');
            check_clipped_glyph<uint16_t>(width, rows, x, y, 'W');
        }
    // Frames smaller than one box.
    for (auto [w, r] : {std::pair{30, 20}, std::pair{1, 1}, std::pair{39, 39}})
        for (int p : {-5, 0, 3}) {
            check_clipped_glyph<uint8_t>(w, r, p, p, '#');
            check_clipped_glyph<uint16_t>(w, r, p, p, '#');
        }
}

TEST_F(OverlayTest, LongTitlesAndOutOfFramePositionsWriteNothingOutside)
{
    std::string longest(99, 'X');
    // Runs from '!' to 'z', all printable, so every character has a glyph and a box that could go
    // astray.
    for (size_t i = 0; i < longest.size(); ++i)
        longest[i] = static_cast<char>('!' + i % 90);
    struct Case {
        std::string title;
        // The drawn row is 80 less: 80 gives row 0, 40 puts the box wholly above the frame and 119
        // gives row 39. With INT_MIN the subtraction itself would leave the range of an int.
        int height; // reference row
    } const cases[] = {
        {longest, 80}, {longest, 40}, {longest, -500}, {longest, 140}, {longest, 119}, {longest, 5000},
        {std::string(48, 'M'), 80}, {"A", INT_MIN}, {"A", INT_MAX},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.size());
        SCOPED_TRACE(c.height);
        apply(titled(c.title.c_str()));
        Guarded<uint8_t> g8(kW, 120);
        stamp_title_in_buffer(g8.frame(), kW, 120, c.height, 0);
        EXPECT_TRUE(g8.guards_intact());
        Guarded<uint16_t> g16(kW, 120);
        stamp_title_in_buffer(g16.frame(), kW, 120, c.height, 1);
        EXPECT_TRUE(g16.guards_intact());
    }
    // Bottom-line items far right of a narrow frame, and far below.
    Guarded<uint8_t> g(300, 100);
    // Starting at INT_MAX - 30, the second character's position, 25 further on, still fits in an
    // int and the third one's does not.
    for (int x : {-10000, 250, 299, 300, INT_MAX - 30})
        for (int h : {100, 150, 181, -1000}) {
            stamp_exposure_in_buffer(g.frame(), 300, 100, h, 0, x);
            stamp_gain_in_buffer(g.frame(), 300, 100, h, 0, x);
            stamp_gamma_in_buffer(g.frame(), 300, 100, h, 0, x);
            stamp_date_in_buffer(g.frame(), 300, 100, h, 0, x);
        }
    EXPECT_TRUE(g.guards_intact());
    // A 47-character title at the top of a live frame lies wholly inside it.
    apply(titled(std::string(47, 'H').c_str()));
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * 40, 0);
    stamp_title_in_buffer(frame.data(), kW, 40, 80, 0);
    // The first box starts at 570 - 12 * 47 = 6. The last starts at 6 + 46 * 25 = 1156 and ends at
    // 1195, inside the 1200 columns. Both outer corners of the top row are checked.
    EXPECT_EQ(frame[6], gray(camera_font_cell('H')[0]));
    EXPECT_EQ(frame[6 + 46 * 25 + 39], gray(camera_font_cell('H')[39]));
}

// ---- Lines ----

TEST_F(OverlayTest, EveryLineHasItsExactText)
{
    char out[kStampLineSize];
    struct Case {
        const char *what;
        std::string got, want;
    };
    std::vector<Case> cases;
    // With multi set the number is printed with three decimals and the entry is ignored; without
    // it the entry's text is printed, up to 19 characters. The buffer is shared by these helpers,
    // so each returns a copy.
    auto exposure = [&](const char *entry, bool multi, double e) {
        exposure_line_text(out, sizeof out, entry, multi, e);
        return std::string(out);
    };
    // The position chooses the form. At 20 the item is the first of the line and is padded at the
    // end; at any other place, even 21, it begins with a separator. The gain is set right in three
    // places.
    auto gain = [&](const char *entry, int x) {
        gain_line_text(out, sizeof out, entry, x);
        return std::string(out);
    };
    auto gamma = [&](const char *entry, int x) {
        gamma_line_text(out, sizeof out, entry, x);
        return std::string(out);
    };
    cases = {
        {"exposure", exposure("0.500", false, 0.001), "EXPOSURE:0.500 sec "},
        {"exposure of a series frame", exposure("0.500", true, 0.25), "EXPOSURE:0.250 sec "},
        {"long series exposure", exposure("1.000", true, 12.5), "EXPOSURE:12.500 sec "},
        {"entry cut at 19", exposure("123456789012345678901234", false, 0), "EXPOSURE:1234567890123456789 sec "},
        {"gain first", gain("7", BOTTOM_POS_FONT_X), "GAIN:  7  "},
        {"gain after exposure", gain("7", 470), "| GAIN:  7"},
        {"gain 255 first", gain("255", 20), "GAIN:255  "},
        {"gain 42 after", gain("42", 21), "| GAIN: 42"},
        {"gamma first", gamma("1.0", 20), "GAMMA:1.0"},
        {"gamma after gain", gamma("2.4", 270), "| GAMMA:2.4"},
        {"gamma after both", gamma("0.1", 720), "| GAMMA:0.1"},
        {"empty gamma entry", gamma("", 20), "GAMMA:"},
    };
    // The date line is in local time, so the zone is fixed for the two known times. tzset makes
    // the C library read the variable again.
    setenv("TZ", "UTC", 1);
    tzset();
    char date[kDateTextSize];
    date_line_text(date, 1709622489); // 2024-03-05 07:08:09 UTC
    // The text is copied into the case here, so the same buffer can take the second date.
    cases.push_back({"date", date, "Date:05/03/2024 07:08:09"});
    date_line_text(date, 946684799);
    cases.push_back({"date at the turn", date, "Date:31/12/1999 23:59:59"});
    // Takes the zone away again, so that later date stamps do not run in UTC because of this test.
    unsetenv("TZ");
    tzset();
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

// The stamps print the texts handed over by the controls, at (iPosX, height - 80).
TEST_F(OverlayTest, StampsDrawTheirLineAtTheirPlace)
{
    apply(with_texts("2.250", "15", "0.8"));
    struct Case {
        const char *what;
        // The arguments are buffer, width, rows, reference height, 16-bit flag and x. The four
        // stamps share this signature.
        void (*stamp)(void *, int, int, int, int, int);
        int x;
        std::string text;
    } const cases[] = {
        {"exposure", stamp_exposure_in_buffer, 20, "EXPOSURE:2.250 sec "},
        {"gain first", stamp_gain_in_buffer, 20, "GAIN: 15  "},
        {"gain second", stamp_gain_in_buffer, 470, "| GAIN: 15"},
        {"gamma first", stamp_gamma_in_buffer, 20, "GAMMA:0.8"},
        {"gamma last", stamp_gamma_in_buffer, 720, "| GAMMA:0.8"},
    };
    for (const Case &c : cases)
        for (int y12 : {0, 1}) {
            SCOPED_TRACE(c.what);
            if (y12) {
                // A gray background, since a 16-bit box has black samples that would not show on a
                // black frame.
                std::vector<uint16_t> frame(static_cast<size_t>(kW) * 300, 3000);
                const auto want = expected_frame(frame, kW, 300, {{c.text, c.x, 217}}, true);
                // The height of 297 differs from the 300 rows on purpose: the line belongs at 297
                // - 80 = 217, and a stamp counting from the rows would land at 220.
                c.stamp(frame.data(), kW, 300, 297, 1, c.x);
                EXPECT_EQ(frame, want);
            } else {
                std::vector<uint8_t> frame(static_cast<size_t>(kW) * 300, 0);
                const auto want = expected_frame(frame, kW, 300, {{c.text, c.x, 217}}, false);
                c.stamp(frame.data(), kW, 300, 297, 0, c.x);
                EXPECT_EQ(frame, want);
            }
        }
}

TEST_F(OverlayTest, ASeriesFramePrintsItsOwnExposureWhateverTheEntryShows)
{
    // An entry unlike the series exposure, so the frame shows which of the two was printed.
    apply(with_texts("9.999", "7", "1.0"));
    b_multi_capture = true;
    d_multi_capture = 0.25;
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * 100, 0);
    const auto want = expected_frame(frame, kW, 100, {{"EXPOSURE:0.250 sec ", 20, 20}}, false);
    stamp_exposure_in_buffer(frame.data(), kW, 100, 100, 0, 20);
    EXPECT_EQ(frame, want);
}

TEST_F(OverlayTest, EntryTextsAreCopiedAndCutAt19)
{
    overlay_set_entry_texts("0.001", "12", "1.5");
    // A null text leaves the stored one as it is, so one entry can be updated alone.
    overlay_set_entry_texts(nullptr, "200", nullptr);
    OverlayTexts t;
    overlay_get_texts(&t);
    EXPECT_STREQ(t.exposure, "0.001");
    EXPECT_STREQ(t.gain, "200");
    EXPECT_STREQ(t.gamma, "1.5");
    overlay_set_entry_texts("abcdefghijklmnopqrstuvwxyz", nullptr, nullptr);
    overlay_get_texts(&t);
    EXPECT_STREQ(t.exposure, "abcdefghijklmnopqrs");
    // The title is copied bounded even when its array lost its terminator.
    std::memset(c_def_title, 'T', sizeof c_def_title);
    overlay_sync_title();
    overlay_get_texts(&t);
    EXPECT_EQ(std::string(t.title), std::string(99, 'T'));
    // A later change of the array does not reach the stamps until synced.
    c_def_title[0] = '\0';
    overlay_get_texts(&t);
    EXPECT_EQ(std::strlen(t.title), 99u);
}

TEST_F(OverlayTest, A16BitStillCarriesTheDateOfTheLatestLiveFrame)
{
    // A date long past, so a 16-bit stamp that read the clock would be noticed.
    set_date_text("Date:01/02/2003 04:05:06");
    std::vector<uint16_t> still(static_cast<size_t>(kW) * 800, 0);
    auto want = expected_frame(still, kW, 800, {{"Date:01/02/2003 04:05:06", 20, 720}}, true);
    stamp_date_in_buffer(still.data(), kW, 800, 800, 1, 20);
    EXPECT_EQ(still, want);

    // An 8-bit date stamp reads the clock and leaves its line for the stills.
    const time_t before = std::time(nullptr);
    std::vector<uint8_t> live(static_cast<size_t>(kW) * 200, 0);
    stamp_date_in_buffer(live.data(), kW, 200, 150, 0, 20);
    // The stamp may fall into the next second, so the line may match the time before the call or
    // the one after it.
    const time_t after = std::time(nullptr);
    const std::string line = date_now();
    EXPECT_TRUE(has_date_shape(line)) << line;
    char at_before[kDateTextSize], at_after[kDateTextSize];
    date_line_text(at_before, before);
    date_line_text(at_after, after);
    EXPECT_TRUE(line == at_before || line == at_after) << line;
    EXPECT_EQ(live, expected_frame(std::vector<uint8_t>(live.size(), 0), kW, 200, {{line, 20, 70}}, false));

    // The same still again: it now has to carry the line the live frame left behind, not the one
    // set at the start.
    std::fill(still.begin(), still.end(), 0);
    stamp_date_in_buffer(still.data(), kW, 800, 800, 1, 20);
    EXPECT_EQ(still, expected_frame(std::vector<uint16_t>(still.size(), 0), kW, 800, {{line, 20, 720}}, true));
}

TEST_F(OverlayTest, TheDateLineIsNeverReadTorn)
{
    // The two lines differ in every digit, so a mixture of them equals neither.
    const char *a = "Date:11/11/1111 11:11:11";
    const char *b = "Date:22/22/2222 22:22:22";
    set_date_text(a);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            set_date_text(i % 2 ? a : b);
    });
    // Counted and checked after the join. An ASSERT in the loop would leave the test with the
    // thread still running, and destroying a joinable std::thread ends the program.
    int torn = 0;
    for (int i = 0; i < 200000; ++i) {
        char text[kDateTextSize];
        get_date_text(text);
        if (std::strcmp(text, a) != 0 && std::strcmp(text, b) != 0)
            ++torn;
    }
    // Has to come before the join, which would otherwise wait for a writer that does not stop.
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}

// ---- Negative ----

TEST_F(OverlayTest, TheVectorNegativesMatchThePlainOneAtAnyLengthAndAlignment)
{
    std::vector<std::pair<const char *, void (*)(uint8_t *, size_t)>> forms = {
        {"negative_8bit", negative_8bit}, {"sse2", negative_8bit_sse2}};
    // The AVX2 form is added only where it can run, since its instructions would end the program
    // on a processor without them.
    if (negative_8bit_avx2_available())
        forms.emplace_back("avx2", negative_8bit_avx2);
    // A fixed seed, so a failure comes back with the same bytes.
    std::mt19937 rng(12345);
    // The 256 spare bytes cover the start, at most 63 + 48 = 111, and leave bytes behind the
    // longest range to be checked.
    std::vector<uint8_t> base(kW * kH + 256);
    for (auto &v : base)
        v = static_cast<uint8_t>(rng());
    // Offsets from a 64-byte boundary, so every head length occurs.
    const size_t aligned = (64 - reinterpret_cast<uintptr_t>(base.data()) % 64) % 64;
    for (const auto &[name, negative] : forms)
        for (size_t n : {0, 1, 15, 16, 17, 31, 32, 63, 64, 65, 127, 128, 129, 191, 255, 1000, 4097, kW * kH})
            for (size_t offset : {0, 1, 7, 15, 16, 31, 33, 48}) {
                SCOPED_TRACE(testing::Message() << name << " n " << n << " offset " << offset);
                const size_t start = aligned + offset;
                // Both copies are worked on at the same place, so the whole buffers can be
                // compared.
                std::vector<uint8_t> fast(base), plain(base);
                negative(fast.data() + start, n);
                negative_8bit_plain(plain.data() + start, n);
                ASSERT_TRUE(fast == plain);
                // The plain form is checked against the arithmetic itself, so forms that agree on
                // a wrong result do not pass.
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(plain[start + i], 255 - base[start + i]);
                // Nothing around the range moved.
                ASSERT_TRUE(std::equal(plain.begin(), plain.begin() + start, base.begin()));
                ASSERT_TRUE(std::equal(plain.begin() + start + n, plain.end(), base.begin() + start + n));
            }
}

// ---- The 8-bit hook ----

TEST_F(OverlayTest, StampRowsFollowTheMask)
{
    struct Case {
        double mask;
        // Worked for mask 75: the title is at 1600 * 35 / 200 = 280 and the date at 1600 * 175 /
        // 200 = 1400.
        int title_height, date_height;
    } const cases[] = {
        {100, 80, 1600}, {75, 280, 1400}, {50, 480, 1200}, {59, 408, 1271}, {84, 208, 1471}, {73, 296, 1384},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stamp_title_height(kH, c.mask), c.title_height) << c.mask;
        EXPECT_EQ(stamp_date_height(kH, c.mask), c.date_height) << c.mask;
    }
    for (int m = 50; m <= 100; ++m) {
        EXPECT_EQ(stamp_title_height(kH, m), 1600 * (110 - m) / 200) << m;
        // These two masks are expected one row higher than the integer formula puts them: 1271 and
        // not 1272 for 59, 1471 and not 1472 for 84. The table above holds them.
        if (m != 59 && m != 84) {
            EXPECT_EQ(stamp_date_height(kH, m), 1600 * (100 + m) / 200) << m;
        }
    }
}

TEST_F(OverlayTest, TheHookStampsEveryLineAtTheRowsOfTheMask)
{
    struct Case {
        double mask;
        // Title and date are drawn 80 rows above their heights, the parameters 43 above the date's
        // height. Mask 75 has heights 280 and 1400, which gives rows 200, 1320 and 1357.
        int title_row, date_row, parameter_row;
    } const cases[] = {
        {100, 0, 1520, 1557}, {75, 200, 1320, 1357}, {50, 400, 1120, 1157}, {73, 216, 1304, 1341}, {59, 328, 1191, 1228},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        i_mask_size = c.mask;
        std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH, 128);
        const std::vector<uint8_t> original = frame;
        ccd_new_frame_callback(frame.data(), kW, kH, TRUE);
        const std::string title = "GEL 2024 LANE A-F";
        // Built after the hook, because date_now() returns the line the hook has just printed. The
        // order of the lines matters too: at mask 100 the date box reaches row 1559 and the
        // parameters start at 1557, so they overwrite its last three rows.
        const auto want = expected_frame(original, kW, kH,
                                         {{title, 570 - 12 * static_cast<int>(title.size()), c.title_row},
                                          {date_now(), 20, c.date_row},
                                          {"EXPOSURE:0.500 sec ", 20, c.parameter_row},
                                          {"| GAIN:  7", 470, c.parameter_row},
                                          {"| GAMMA:1.0", 720, c.parameter_row}},
                                         false);
        EXPECT_TRUE(frame == want);
    }
    // At mask 100 the parameter boxes end at row 1596.
    i_mask_size = 100.0;
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH, 0);
    // Title and date are off, so the last nonblack row belongs to the parameters: 1557 + 39 =
    // 1596.
    apply(shown(false, false, true, true, true));
    ccd_new_frame_callback(frame.data(), kW, kH, TRUE);
    int last = -1;
    for (int y = 0; y < kH; ++y)
        if (std::any_of(frame.begin() + static_cast<size_t>(y) * kW, frame.begin() + static_cast<size_t>(y + 1) * kW,
                        [](uint8_t v) { return v != 0; }))
            last = y;
    EXPECT_EQ(last, 1596);
}

TEST_F(OverlayTest, BottomLineItemsStartWhereTheItemsBeforeThemEnd)
{
    // An exposure moves the next item 18 characters on, 20 + 18 * 25 = 470, where the next box
    // covers the exposure's closing space. A gain takes ten characters, or 250 columns: gamma
    // stands at 270 after gain alone and at 720 after both.
    struct Case {
        bool exposure, gain, gamma;
        std::vector<Line> lines; // at the parameter row of mask 100
    } const cases[] = {
        {false, true, false, {{"GAIN:  7  ", 20, 1557}}},
        {true, false, true, {{"EXPOSURE:0.500 sec ", 20, 1557}, {"| GAMMA:1.0", 470, 1557}}},
        {false, false, true, {{"GAMMA:1.0", 20, 1557}}},
        {false, true, true, {{"GAIN:  7  ", 20, 1557}, {"| GAMMA:1.0", 270, 1557}}},
        {true, true, false, {{"EXPOSURE:0.500 sec ", 20, 1557}, {"| GAIN:  7", 470, 1557}}},
        {true, false, false, {{"EXPOSURE:0.500 sec ", 20, 1557}}},
        {true, true, true, {{"EXPOSURE:0.500 sec ", 20, 1557}, {"| GAIN:  7", 470, 1557}, {"| GAMMA:1.0", 720, 1557}}},
        {false, false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.exposure << c.gain << c.gamma);
        apply(shown(false, false, c.exposure, c.gain, c.gamma));
        std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH, 0);
        const auto want = expected_frame(frame, kW, kH, c.lines, false);
        ccd_new_frame_callback(frame.data(), kW, kH, TRUE);
        EXPECT_TRUE(frame == want);
    }
}

TEST_F(OverlayTest, TheNegativeComesFirstAndTheStampsKeepTheirValues)
{
    b_reversed = true;
    std::mt19937 rng(7);
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH);
    for (auto &v : frame)
        v = static_cast<uint8_t>(rng());
    // Two samples outside every stamp, in the corner left of the title and halfway down the frame,
    // so their plain negatives can be checked by number.
    frame[0] = 0;
    frame[kW * 800 + 5] = 200;
    std::vector<uint8_t> inverted(frame.size());
    std::transform(frame.begin(), frame.end(), inverted.begin(), [](uint8_t v) { return static_cast<uint8_t>(255 - v); });
    // FALSE marks a still. It gets the same negative and the same rows as a live frame.
    ccd_new_frame_callback(frame.data(), kW, kH, FALSE);
    EXPECT_EQ(frame[0], 255);
    EXPECT_EQ(frame[kW * 800 + 5], 55);
    const std::string title = "GEL 2024 LANE A-F";
    // Drawn over the inverted frame: if the stamps came before the negative, their values would be
    // inverted too and the frames would differ.
    const auto want = expected_frame(inverted, kW, kH,
                                     {{title, 570 - 12 * static_cast<int>(title.size()), 0},
                                      {date_now(), 20, 1520},
                                      {"EXPOSURE:0.500 sec ", 20, 1557},
                                      {"| GAIN:  7", 470, 1557},
                                      {"| GAMMA:1.0", 720, 1557}},
                                     false);
    EXPECT_TRUE(frame == want);
    // Inside the boxes only 1 to 250, even where the negative gave 0 or 255.
    for (int y = 1520; y < 1597; ++y)
        for (int x = 20; x < 300; ++x)
            ASSERT_TRUE(frame[static_cast<size_t>(y) * kW + x] >= 1 && frame[static_cast<size_t>(y) * kW + x] <= 250);
}

TEST_F(OverlayTest, WithInfoOffOnlyTheNegativeIsApplied)
{
    s_addinfo = false;
    for (bool reversed : {false, true}) {
        b_reversed = reversed;
        std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH);
        // 31 is odd, so the products run through all 256 byte values.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>(i * 31);
        std::vector<uint8_t> want = frame;
        if (reversed)
            negative_8bit_plain(want.data(), want.size());
        ccd_new_frame_callback(frame.data(), kW, kH, TRUE);
        EXPECT_TRUE(frame == want) << reversed;
    }
}

TEST_F(OverlayTest, FrozenLiveFramesPassUntouchedButStillsAreStillStamped)
{
    // The freeze holds back live frames only. They get neither the negative nor the stamps, while
    // a still goes through both.
    os_freeze = true;
    b_reversed = true;
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH, 33);
    testing::internal::CaptureStdout();
    ccd_new_frame_callback(frame.data(), kW, kH, TRUE);
    // A second frame gives a second message: this one is not limited in time.
    ccd_new_frame_callback(frame.data(), kW, kH, TRUE);
    EXPECT_EQ(captured_stdout(), "ccd_new_frame_callback: callback ignored\n"
                                 "ccd_new_frame_callback: callback ignored\n");
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 33), kW * kH);

    testing::internal::CaptureStdout();
    ccd_new_frame_callback(frame.data(), kW, kH, FALSE);
    EXPECT_EQ(captured_stdout(), "");
    // Column 0 lies left of all the stamps, so it has the negative alone, 222. The next sample is
    // inside the exposure's box and must differ from that.
    EXPECT_EQ(frame[kW * 800], 255 - 33);
    EXPECT_NE(frame[static_cast<size_t>(kW) * 1557 + 30], 255 - 33);
}

// ---- The 16-bit hook ----

TEST_F(OverlayTest, The16BitHookAppliesTheNegativeThenTheGammaPerSample)
{
    s_addinfo = false;
    // Every 12-bit value once, and three samples above the range.
    std::vector<uint16_t> all(4096 + 3);
    for (int v = 0; v < 4096; ++v)
        all[v] = static_cast<uint16_t>(v);
    all[4096] = 4096; // out of range samples count as full scale
    all[4097] = 5000;
    all[4098] = 65535;
    for (double gamma : {0.1, 0.5, 1.0, 1.7, 2.0, 2.4})
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << "gamma " << gamma << " reversed " << reversed);
            b_reversed = reversed;
            gamma_factor = gamma;
            std::vector<uint16_t> still = all;
            // The samples are passed as a frame of one row; the stamps are off, so nothing is
            // drawn over them.
            ccd_new_frame_16bit_callback(still.data(), static_cast<gint>(still.size()), 1);
            for (size_t i = 0; i < all.size(); ++i) {
                int v = std::min<int>(all[i], 4095);
                // The negative comes before the gamma. With gamma 2, a sample of 2047 becomes 2048
                // and then 1024; the other way round it would come out as 3072.
                if (reversed)
                    v = 4095 - v;
                // The result is cut, not rounded: 2048 with gamma 2 is 1024.25 and gives 1024.
                const auto want = static_cast<uint16_t>(4095 * std::pow(v / 4095.0, gamma));
                ASSERT_EQ(still[i], want) << "sample " << all[i];
            }
        }
    struct Case {
        bool reversed;
        double gamma;
        uint16_t in, out;
    } const cases[] = {
        {true, 1.0, 0, 4095}, {true, 1.0, 4095, 0}, {false, 2.0, 2048, 1024}, {false, 1.0, 1234, 1234}, {true, 2.0, 2047, 1024},
    };
    for (const Case &c : cases) {
        b_reversed = c.reversed;
        gamma_factor = c.gamma;
        uint16_t v = c.in;
        ccd_new_frame_16bit_callback(&v, 1, 1);
        EXPECT_EQ(v, c.out) << c.in << " gamma " << c.gamma;
    }
}

TEST_F(OverlayTest, The16BitHookStampsAfterTheGammaAtTheStillsRows)
{
    gamma_factor = 2.0;
    // The mask setting stays at 100 here. The rows follow from the still's own height: the date at
    // 800 - 80 = 720 and the parameters at 800 - 45 = 755, two rows higher above the end than in
    // the 8-bit hook.
    const int band = 800; // mask 50
    std::vector<uint16_t> still(static_cast<size_t>(kW) * band, 2048);
    // The 16-bit stamp does not read the clock, so the date has to be put in place first.
    set_date_text("Date:09/10/2011 12:13:14");
    ccd_new_frame_16bit_callback(still.data(), kW, band);
    const std::string title = "GEL 2024 LANE A-F";
    // The background is what gamma 2 makes of 2048. The stamps are expected at their full values,
    // which shows that the gamma did not touch them.
    const auto want = expected_frame(std::vector<uint16_t>(still.size(), 1024), kW, band,
                                     {{title, 570 - 12 * static_cast<int>(title.size()), 0},
                                      {"Date:09/10/2011 12:13:14", 20, 720},
                                      {"EXPOSURE:0.500 sec ", 20, 755},
                                      {"| GAIN:  7", 470, 755},
                                      {"| GAMMA:1.0", 720, 755}},
                                     true);
    EXPECT_TRUE(still == want);
    // The parameter boxes' last row is the sixth from the bottom.
    EXPECT_NE(still[static_cast<size_t>(band - 6) * kW + 20], 1024);
    EXPECT_TRUE(std::all_of(still.end() - 5 * kW, still.end(), [](uint16_t v) { return v == 1024; }));

    // The same lines for another still of that shape, and none with info off.
    std::vector<uint16_t> frozen(still.size(), 1024);
    // Stamps without negative or gamma, so this still starts at the value the other one had after
    // the gamma.
    stamp_info_16bit(frozen.data(), kW, band);
    EXPECT_TRUE(frozen == want);
    s_addinfo = false;
    std::fill(frozen.begin(), frozen.end(), 1024);
    stamp_info_16bit(frozen.data(), kW, band);
    EXPECT_TRUE(std::all_of(frozen.begin(), frozen.end(), [](uint16_t v) { return v == 1024; }));
}

} // namespace

// One character gives one "?", however many bytes it has, so the stamped text has the length the
// reader sees. A byte that begins no valid character counts as one as well.
TEST_F(OverlayTest, ATitleBeyondTheGlyphsIsStampedWithQuestionMarksAndSaidOnce)
{
    struct Case {
        // In the fourth title the literal is split because B is a hex digit and would be read as
        // part of the \xff escape.
        const char *title, *stamped;
    } const cases[] = {
        {"Gel f\xc3\xbcr Probe", "Gel f?r Probe"},        // a letter of two bytes: one "?"
        {"Lane\t1\x01", "Lane?1?"},                       // control characters
        {"\xe2\x82\xac 5", "? 5"},                        // three bytes
        {"A\xff" "B", "A?B"},                             // a byte that is no UTF-8 character
        {"GEL 1", "GEL 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stamped);
        char out[kTitleFieldSize];
        stampable_title(c.title, sizeof out, out);
        EXPECT_STREQ(out, c.stamped);
    }

    // On a frame: no missing-glyph report, the "?" boxes drawn, centred on
    // the characters' count.
    CriticalLog log;
    // The capture starts before the title is applied, since the message comes with the sync and
    // not with the stamping.
    testing::internal::CaptureStdout();
    apply(titled("Gel f\xc3\xbcr Probe"));
    g_strlcpy(c_def_title, "Gel f\xc3\xbcr Probe", sizeof c_def_title);
    // The second sync of the same title. The text compared at the end holds a single message, so a
    // repeat must stay silent.
    overlay_sync_title();
    const std::string said = captured_stdout();
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * 200, 0), want(frame.size(), 0);
    // Thirty frames, as a live picture would bring them: none of them may raise a report.
    for (int frames = 0; frames < 30; ++frames)
        stamp_title_in_buffer(frame.data(), kW, 200, 80, 0);
    EXPECT_TRUE(log.messages.empty()) << log.messages.size() << " reports, the first: " << log.messages[0];
    // Centred on 13 characters, at 570 - 12 * 13 = 414. Counting the 14 bytes of the original
    // title would put it at 402.
    draw_text_line(want.data(), kW, 200, draw_fonts_to_gray, title_start_x(13), 0, "Gel f?r Probe");
    EXPECT_TRUE(frame == want) << "not the title with a \"?\" in the letter's place";
    EXPECT_EQ(said, "The title has 1 character(s) the stamp cannot draw, stamped as \"?\": Gel f?r Probe\n");
}

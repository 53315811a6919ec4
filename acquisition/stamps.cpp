/*
 * Burns the title, date, exposure, gain and gamma lines into 8-bit or 16-bit frames. Each stamp
 * builds its text in a local buffer, and stamp_line finds the row and picks the renderer for the
 * sample size. draw_text_line then calls that renderer once per byte, and the renderer clips the
 * glyph box to the frame before writing. The date text is shared between stamps under a lock:
 * 8-bit stamps set it and 16-bit stamps repeat it.
 */
#include "acquisition/stamps.h"

#include "acquisition/camera_fonts.h"
#include "acquisition/live_texts.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

std::atomic<bool> b_multi_capture{false};
std::atomic<double> d_multi_capture{0.001};

namespace {

// Guards date_text; go through get_date_text and set_date_text, never to the array directly.
std::mutex date_text_lock;
char date_text[kDateTextSize];

constexpr int kTitleCentre = 570;
// Half of kFontAdvance, rounded down, so a title grows about equally to both sides of
// kTitleCentre.
constexpr int kTitleHalfAdvance = 12;

// The part of a glyph box at (x, y) that lies inside a frame of
// rowstride x rows samples; empty when the box misses the frame.
struct Clip {
    int x0, x1, y0, y1; // frame columns [x0, x1), rows [y0, y1)
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// In a frame 1200 wide, x = -10 gives columns [0, 30) and x = 1180 gives [1180, 1200). x = 1200
// gives x0 = x1, which is empty.
Clip clip_box(int rowstride, int rows, int x, int y)
{
    // 64-bit sums: positions near the int limits must not wrap into the frame.
    const long long xl = x, yl = y;
    Clip c;
    c.x0 = static_cast<int>(std::max(0LL, xl));
    c.x1 = static_cast<int>(std::min<long long>(rowstride, xl + kGlyphCellSize));
    c.y0 = static_cast<int>(std::max(0LL, yl));
    c.y1 = static_cast<int>(std::min<long long>(rows, yl + kGlyphCellSize));
    return c;
}

// Anti-aliased edges also carry coverage 251 to 254; they go to 250 with
// full coverage, so that a stamped box stays within 1 to 250.
// (Written as a clamp so that the row loop compiles to vector min and max.)
constexpr uint8_t gray_value(uint8_t coverage)
{
    // 0 becomes 1, 128 stays 128 and 253 becomes 250.
    return std::min<uint8_t>(std::max<uint8_t>(coverage, 1), 250);
}

Draw_Font_Primary renderer(int is_y12)
{
    return is_y12 != 0 ? draw_fonts_to_y12 : draw_fonts_to_gray;
}

} // namespace

void draw_fonts_to_gray(void *buf, int rowstride, int rows, int x, int y, int ccode)
{
    g_return_if_fail(buf != NULL);
    const uint8_t *font = camera_font_cell(ccode);
    if (font == nullptr) {
        report_missing_glyph("draw_fonts_to_gray");
        return;
    }
    const Clip c = clip_box(rowstride, rows, x, y);
    if (c.empty())
        return;
    auto *frame = static_cast<uint8_t *>(buf);
    for (int fy = c.y0; fy < c.y1; ++fy) {
        // Skips the clipped part of the glyph: at x = -10 the first column read is 10, at y = -3
        // the first row is 3.
        const uint8_t *src = font + (fy - y) * kGlyphCellSize + (c.x0 - x);
        // Widened before the multiplication so that the offset is not computed in int.
        uint8_t *dst = frame + static_cast<size_t>(fy) * rowstride + c.x0;
        for (int i = 0; i < c.x1 - c.x0; ++i)
            dst[i] = gray_value(src[i]);
    }
}

void draw_fonts_to_y12(void *buf, int rowstride, int rows, int x, int y, int ccode)
{
    g_return_if_fail(buf != NULL);
    const uint8_t *font = camera_font_cell(ccode);
    if (font == nullptr) {
        report_missing_glyph("draw_fonts_to_y12");
        return;
    }
    const Clip c = clip_box(rowstride, rows, x, y);
    if (c.empty())
        return;
    // rowstride counts samples, not bytes, so the pointer must have the sample's type for the
    // offsets below to be right.
    auto *frame = static_cast<uint16_t *>(buf);
    for (int fy = c.y0; fy < c.y1; ++fy) {
        const uint8_t *src = font + (fy - y) * kGlyphCellSize + (c.x0 - x);
        uint16_t *dst = frame + static_cast<size_t>(fy) * rowstride + c.x0;
        // Full coverage gives 255 x 16 = 4080, still under the 12-bit maximum of 4095.
        for (int i = 0; i < c.x1 - c.x0; ++i)
            dst[i] = static_cast<uint16_t>(src[i] * 16);
    }
}

void get_date_text(char out[kDateTextSize])
{
    std::lock_guard<std::mutex> hold(date_text_lock);
    std::memcpy(out, date_text, kDateTextSize);
}

void set_date_text(const char *text)
{
    std::lock_guard<std::mutex> hold(date_text_lock);
    // Cuts a longer text to 31 bytes and always terminates it.
    g_strlcpy(date_text, text, sizeof date_text);
}

int title_start_x(size_t length)
{
    // Titles are at most 99 characters; longer ones start further left,
    // off the frame, and are clipped there.
    const size_t n = std::min<size_t>(length, 1000000);
    // 10 characters start at 570 - 120 = 450; from 48 on the start is negative (-6). The cap on n
    // keeps the product within int.
    return kTitleCentre - kTitleHalfAdvance * static_cast<int>(n);
}

void date_line_text(char out[kDateTextSize], time_t when)
{
    struct tm local;
    // The format gives 24 characters for a four-digit year, which fits the 32 bytes. If either
    // call fails the text is empty, and stamp_line then draws nothing.
    if (localtime_r(&when, &local) == nullptr || strftime(out, kDateTextSize, "Date:%d/%m/%Y %H:%M:%S", &local) == 0)
        out[0] = '\0';
}

void exposure_line_text(char *out, size_t size, const char *entry_text, bool multi_capture, double multi_exposure)
{
    // Both forms end in a space. The entry text is cut to 19 bytes, and snprintf terminates within
    // size.
    if (multi_capture)
        std::snprintf(out, size, "EXPOSURE:%.3f sec ", multi_exposure);
    else
        std::snprintf(out, size, "EXPOSURE:%.19s sec ", entry_text);
}

// The gain is right-aligned in three columns and padded with spaces.
void gain_line_text(char *out, size_t size, const char *entry_text, int iPosX)
{
    // An entry of "5" gives "| GAIN:  5" beyond the margin and "GAIN:  5  " at it.
    if (iPosX > BOTTOM_POS_FONT_X)
        std::snprintf(out, size, "| GAIN:%3.19s", entry_text);
    else
        std::snprintf(out, size, "GAIN:%3.19s  ", entry_text);
}

void gamma_line_text(char *out, size_t size, const char *entry_text, int iPosX)
{
    if (iPosX > BOTTOM_POS_FONT_X)
        std::snprintf(out, size, "| GAMMA:%.19s", entry_text);
    else
        std::snprintf(out, size, "GAMMA:%.19s", entry_text);
}

void draw_text_line(void *buf, int width, int rows, Draw_Font_Primary draw, int x0, int y, const char *text)
{
    // Kept in 64 bits so that the advance cannot overflow; the loop ends once x no longer fits the
    // int the renderer takes.
    long long x = x0;
    // The unsigned cast keeps bytes from 128 up from becoming negative glyph codes.
    for (const char *p = text; *p != '\0' && x <= INT_MAX; ++p, x += kFontAdvance)
        draw(buf, width, rows, static_cast<int>(x), y, static_cast<unsigned char>(*p));
}

namespace {

int text_row(int height)
{
    // A height of 900 gives row 820. The 64-bit difference is held at INT_MIN, so a very negative
    // height cannot wrap round to a visible row.
    return static_cast<int>(std::max<long long>(INT_MIN, static_cast<long long>(height) - kStampRowsAbove));
}

void stamp_line(void *buf, int width, int rows, int height, int is_y12, int x0, const char *text)
{
    if (text[0] == '\0')
        return;
    draw_text_line(buf, width, rows, renderer(is_y12), x0, text_row(height), text);
}

} // namespace

void stamp_title_in_buffer(void *buf, int width, int rows, int height, int is_y12)
{
    OverlayTexts texts;
    overlay_get_texts(&texts);
    stamp_line(buf, width, rows, height, is_y12, title_start_x(std::strlen(texts.title)), texts.title);
}

void stamp_date_in_buffer(void *buf, int width, int rows, int height, int is_y12, int iPosX)
{
    char text[kDateTextSize];
    // A 16-bit stamp shows the time of the last 8-bit date stamp, not its own. Until there has
    // been one the text is empty and nothing is drawn.
    if (is_y12 != 0) {
        get_date_text(text);
    } else {
        date_line_text(text, std::time(nullptr));
        set_date_text(text);
    }
    stamp_line(buf, width, rows, height, is_y12, iPosX, text);
}

void stamp_exposure_in_buffer(void *buf, int width, int rows, int height, int is_y12, int iPosX)
{
    OverlayTexts texts;
    overlay_get_texts(&texts);
    char text[kStampLineSize];
    // The two atomics are loaded separately, not as a pair; the exposure value is used only when
    // the flag reads true.
    exposure_line_text(text, sizeof text, texts.exposure, b_multi_capture, d_multi_capture);
    stamp_line(buf, width, rows, height, is_y12, iPosX, text);
}

void stamp_gain_in_buffer(void *buf, int width, int rows, int height, int is_y12, int iPosX)
{
    OverlayTexts texts;
    overlay_get_texts(&texts);
    char text[kStampLineSize];
    // iPosX decides the wording as well as the place: beyond the margin the separator is added.
    gain_line_text(text, sizeof text, texts.gain, iPosX);
    stamp_line(buf, width, rows, height, is_y12, iPosX, text);
}

void stamp_gamma_in_buffer(void *buf, int width, int rows, int height, int is_y12, int iPosX)
{
    OverlayTexts texts;
    overlay_get_texts(&texts);
    char text[kStampLineSize];
    gamma_line_text(text, sizeof text, texts.gamma, iPosX);
    stamp_line(buf, width, rows, height, is_y12, iPosX, text);
}

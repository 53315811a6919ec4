/*
 * Renders printable ASCII glyphs with FreeType into heap-allocated square cells that lookups index
 * by character code minus 0x20. A build frees the old cells, opens the font, then renders, shifts
 * and copies one character at a time; whatever fails leaves its entry null. The table owns the
 * cells, so a pointer from a lookup dies at the next build.
 */
#include "acquisition/camera_fonts.h"

#include "platform/report_limit.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <glib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const kCameraFontPath = "/usr/share/fonts/truetype/freefont/FreeMonoBold.ttf";

uint8_t *camera_fonts[kGlyphCount];

const char kCameraFontBuildOrder[] =
    "0123456789-_."
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    " :"
    "abcdefghijklmnopqrstuvwxyz"
    "|/"
    "~`!@#$%^&*()+={}[]\\;\"'<>,?";
// Only the count is checked. Each character must still appear exactly once: a duplicate would leak
// its first cell and leave some other entry null.
static_assert(sizeof kCameraFontBuildOrder - 1 == kGlyphCount, "one build step per printable character");

namespace {

constexpr int kCellBytes = kGlyphCellSize * kGlyphCellSize;

// FreeType handles released on every way out of the builder.
struct FtLibrary {
    FT_Library handle = nullptr;
    ~FtLibrary()
    {
        if (handle != nullptr)
            FT_Done_FreeType(handle);
    }
};
struct FtFace {
    FT_Face handle = nullptr;
    ~FtFace()
    {
        if (handle != nullptr)
            FT_Done_Face(handle);
    }
};

// Nulling the entries matters as much as freeing them: a build that returns early must leave
// nulls, not dangling pointers.
void release_cells()
{
    for (uint8_t *&cell : camera_fonts) {
        std::free(cell);
        cell = nullptr;
    }
}

// Copies the covered pixels of the rendered bitmap into the cell with its
// top-left corner at (col, row). Parts of the bitmap that fall outside the
// cell are dropped: the cell size only fits this font at this size.
void blit_font_to_buffer(uint8_t *cell, const FT_Bitmap &bitmap, int col, int row)
{
    const size_t pitch = bitmap.pitch < 0 ? -static_cast<ptrdiff_t>(bitmap.pitch) : bitmap.pitch;
    for (unsigned by = 0; by < bitmap.rows; ++by) {
        const int cy = row + static_cast<int>(by);
        if (cy < 0 || cy >= kGlyphCellSize)
            continue;
        // A negative pitch stores the bottom row first.
        const unsigned src_row = bitmap.pitch < 0 ? bitmap.rows - 1 - by : by;
        const unsigned char *src = bitmap.buffer + src_row * pitch;
        for (unsigned bx = 0; bx < bitmap.width; ++bx) {
            const int cx = col + static_cast<int>(bx);
            if (cx < 0 || cx >= kGlyphCellSize || src[bx] == 0)
                continue;
            cell[cy * kGlyphCellSize + cx] = src[bx];
        }
    }
}

// The lower bound keeps out 0, which strchr would find as the terminator of every set. The upper
// bound keeps out codes that strchr would narrow to a char: 321 would match 'A' (65).
bool one_of(const char *set, int c) { return c > 0 && c < 128 && std::strchr(set, c) != nullptr; }

ReportLimit missing_glyph_reports;

} // namespace

// The first match wins, so the sets must stay ahead of the a-z range: 'g' gives 5, 'a' falls
// through to 11, and 'A' reaches the default 6.
int camera_font_dy(int c)
{
    if (c == '|')
        return -1;
    if (one_of("$()@Q[]j{}", c))
        return 0;
    if (one_of("#/;\\", c))
        return 2;
    if (one_of("pqy", c))
        return 3;
    if (one_of("GOS", c))
        return 4;
    if (one_of("!&g", c))
        return 5;
    if (one_of("+?t", c))
        return 7;
    if (one_of("bdi", c))
        return 9;
    if (one_of(":^hkl", c))
        return 10;
    if (c >= 'a' && c <= 'z')
        return 11;
    if (c == '<' || c == '>')
        return 12;
    if (one_of("\"'*`~", c))
        return 15;
    switch (c) {
    case '_': return 16;
    case ',': return 17;
    case '=': return 18;
    case '.': return 22;
    case '-': return 25;
    default: return 6;
    }
}

void build_camera_fonts() { build_camera_fonts_from(kCameraFontPath); }

void build_camera_fonts_from(const char *font_path)
{
    release_cells();

    FtLibrary library;
    if (FT_Init_FreeType(&library.handle) != 0) {
        // The destructor tests the handle, so null keeps it from releasing a library that never
        // started.
        library.handle = nullptr;
        std::printf(" (FT)Init FreeType failed!\n");
        return;
    }
    // Declared after the library so that it is destroyed first: FT_Done_FreeType also frees the
    // library's faces, and FT_Done_Face must not run on one afterwards.
    FtFace face;
    if (FT_New_Face(library.handle, font_path, 0, &face.handle) != 0) {
        face.handle = nullptr;
        std::printf(" (FT)New Face failed!\n");
        return;
    }
    if (FT_Set_Pixel_Sizes(face.handle, kCameraFontPixelSize, 0) != 0) {
        std::printf(" (FT)Set char size failed!\n");
        return;
    }

    for (const char *p = kCameraFontBuildOrder; *p != '\0'; ++p) {
        const int c = static_cast<unsigned char>(*p);
        if (FT_Load_Char(face.handle, c, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face.handle->glyph;
        // The copy reads one byte per pixel, hence gray only. An empty bitmap, such as the space,
        // passes and gets an all-zero cell instead of null.
        if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && slot->bitmap.rows != 0)
            continue;
        auto *cell = static_cast<uint8_t *>(std::calloc(kCellBytes, 1));
        if (cell == nullptr)
            continue;
        // Rows minus bitmap_top is the depth below the baseline. A 'g' of 28 rows with top 20
        // reaches 8 below; adding its offset 5 starts it at row 13.
        const int row = (static_cast<int>(slot->bitmap.rows) - slot->bitmap_top) + camera_font_dy(c);
        blit_font_to_buffer(cell, slot->bitmap, slot->bitmap_left + 2, row);
        camera_fonts[c - kGlyphFirst] = cell;
    }
}

const uint8_t *camera_font_cell(int ccode)
{
    if (ccode < kGlyphFirst || ccode > kGlyphLast)
        return nullptr;
    return camera_fonts[ccode - kGlyphFirst];
}

void report_missing_glyph(const char *function)
{
    unsigned held_back = 0;
    if (!missing_glyph_reports.admit(&held_back))
        return;
    // The plain assertion text goes out when nothing was held back; otherwise the count is added.
    if (held_back == 0)
        g_return_if_fail_warning(nullptr, function, "font != NULL");
    else
        g_critical("%s: assertion 'font != NULL' failed (%u more since the last report)", function, held_back);
}

void camera_fonts_reset_report_limit()
{
    missing_glyph_reports.reset();
}

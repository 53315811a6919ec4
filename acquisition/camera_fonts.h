// The glyph cache of the text stamps: one 40 x 40 coverage cell for every
// printable ASCII character, rendered once at start-up so that stamping a
// frame is a table lookup and a block copy.
#pragma once

#include <cstdint>

constexpr int kGlyphCellSize = 40; // cells are kGlyphCellSize x kGlyphCellSize bytes, row-major
constexpr int kGlyphFirst = 0x20, kGlyphLast = 0x7E;
constexpr int kGlyphCount = kGlyphLast - kGlyphFirst + 1; // 95

extern const char *const kCameraFontPath;
constexpr int kCameraFontPixelSize = 36;

// Entry c - kGlyphFirst holds the cell of character c, or null when its
// glyph could not be built. Read-only once build_camera_fonts has run.
extern uint8_t *camera_fonts[kGlyphCount];

// Builds the table from kCameraFontPath. Failures print their message on
// standard output and leave the entries null; start-up goes on.
void build_camera_fonts();
// The same from another font file (tests use a missing one). Cells of an
// earlier build are released first, so no frame may be stamped meanwhile.
void build_camera_fonts_from(const char *font_path);

// The cell of a character code, or null (not printable ASCII, or not built).
const uint8_t *camera_font_cell(int ccode);

// Vertical offset of a character's bitmap in its cell, which lines the
// glyphs up on a common baseline.
int camera_font_dy(int ccode);

// The order the builder renders the characters in (95 characters).
extern const char kCameraFontBuildOrder[];

// Reports the missing glyph of a renderer as the GLib critical
// "<function>: assertion 'font != NULL' failed", at most once a second:
// a missing font would otherwise report every character of every frame.
// Reports held back meanwhile are counted in the next one. The limit reads
// the clock of platform/report_limit.h.
void report_missing_glyph(const char *function);
// The limit's state reset (tests).
void camera_fonts_reset_report_limit();

// Text stamps: the overlay lines burnt into frames from the glyph cache.
//
// A line's boxes start at row (height - kStampRowsAbove) and advance by
// kFontAdvance columns per character; each box is a full 40 x 40 block, so
// consecutive boxes overlap and each one's background covers the right of
// the box before it. Boxes are clipped to the width x rows frame: nothing
// outside it is ever written, whatever the text or the position.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>

constexpr int BOTTOM_POS_FONT_X = 20; // left margin of the bottom line
constexpr int kFontAdvance = 25;
constexpr int kStampRowsAbove = 80;
constexpr int kDateTextSize = 32;
constexpr int kStampLineSize = 128; // room for any line below

// A glyph renderer: draws the cell of ccode with its top-left corner at
// (x, y) into a frame of rows rows, rowstride samples apart.
typedef void (*Draw_Font_Primary)(void *buf, int rowstride, int rows, int x, int y, int ccode);
// 8-bit frames: coverage 0 is written as 1 and coverage above 250 as 250,
// so no stamped sample is ever taken for saturated (255) or, in the
// negative view, for 0.
void draw_fonts_to_gray(void *buf, int rowstride, int rows, int x, int y, int ccode);
// 16-bit frames of 12-bit samples: coverage x 16, background 0.
void draw_fonts_to_y12(void *buf, int rowstride, int rows, int x, int y, int ccode);

// Set by multiple capture while a series runs: the exposure line then
// prints d_multi_capture, the exposure of the frame being taken.
extern std::atomic<bool> b_multi_capture;
extern std::atomic<double> d_multi_capture;

// The date line of the latest 8-bit date stamp, which 16-bit stamps print.
// Written by the camera worker, read by the GUI thread: always copied whole.
void get_date_text(char out[kDateTextSize]);
void set_date_text(const char *text);

// The lines' texts.
int title_start_x(size_t length); // 570 - 12 x length
void date_line_text(char out[kDateTextSize], time_t when);
void exposure_line_text(char *out, size_t size, const char *entry_text, bool multi_capture, double multi_exposure);
// The separator "| " leads when the item is not the first of the line
// (iPosX beyond the margin).
void gain_line_text(char *out, size_t size, const char *entry_text, int iPosX);
void gamma_line_text(char *out, size_t size, const char *entry_text, int iPosX);

// Draws text from (x0, y) on, one box per byte; a byte without a glyph is
// reported and skipped, and the next still moves on by kFontAdvance.
void draw_text_line(void *buf, int width, int rows, Draw_Font_Primary draw, int x0, int y, const char *text);

// The five stamps: buf is width x rows samples (8-bit, or 16-bit when
// is_y12 is non-zero); height is the reference row the text row is taken
// from, not the frame height.
void stamp_title_in_buffer(void *buf, int width, int rows, int height, int is_y12);
void stamp_date_in_buffer(void *buf, int width, int rows, int height, int is_y12, int iPosX);
void stamp_exposure_in_buffer(void *buf, int width, int rows, int height, int is_y12, int iPosX);
void stamp_gain_in_buffer(void *buf, int width, int rows, int height, int is_y12, int iPosX);
void stamp_gamma_in_buffer(void *buf, int width, int rows, int height, int is_y12, int iPosX);

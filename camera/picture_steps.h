// The picture steps of the live pipeline and the stills.
//
// Each fast step has a plain scalar twin (suffix _plain) that the tests
// compare it with. Masked steps take the mask size in percent explicitly;
// the engine passes i_mask_size.
#pragma once

#include <cstddef>
#include <cstdint>

// Rows of the portrait frame (frame_rows high) that the mask keeps:
// H = trunc(mask x frame_rows / 100), starting at row (frame_rows - H) / 2.
// Computed exactly for whole percentages (no 0.99999 losses); H is clamped
// to 0 .. frame_rows.
int mask_band_rows(double mask_percent, int frame_rows = 1600);
int mask_band_first_row(double mask_percent, int frame_rows = 1600);

// Quarter turn counter-clockwise: src is w wide and h high; dest is h wide
// and w high; src (x, y) goes to dest (y, w - 1 - x).
void rotate_cclock(uint8_t *dest, const uint8_t *src, int src_width, int src_height);
void rotate_cclock_plain(uint8_t *dest, const uint8_t *src, int src_width, int src_height);

// 16-bit turn keeping only the visible band of the portrait frame (which is
// src_width high): dest holds src_height x H samples,
// H = mask_band_rows(mask, src_width), from portrait row
// mask_band_first_row(mask, src_width). For the sensor frame (1600 x 1200)
// that is trunc(mask x 1600 / 100) rows from row (1600 - H) / 2.
void rotate_cclock_16bit(uint16_t *dest, const uint16_t *src, int src_width, int src_height, double mask_percent);

// 1200 x 1600 portrait frame to the 600 x 800 plane: plane row i is the
// even samples of portrait row 2i, or grey 47 where 2i falls in the
// B = trunc((1 - mask / 100) x 1600 x 0.5) masked rows at the top or the
// bottom (computed exactly for whole percentages, like the band above).
void reduce_image_half(uint8_t *dest, const uint8_t *src, double mask_percent);
void reduce_image_half_plain(uint8_t *dest, const uint8_t *src, double mask_percent);

// 600 x 800 to 450 x 600: the fourth of every four rows and samples dropped.
void reduce_image_other(uint8_t *dest, const uint8_t *src);
void reduce_image_other_plain(uint8_t *dest, const uint8_t *src);

// Both reductions in one pass: the plane as reduce_image_half makes it and
// the 450 x 600 view of that plane as reduce_image_other makes it.
void reduce_image_both(uint8_t *plane, uint8_t *view, const uint8_t *src, double mask_percent);
void reduce_image_both_plain(uint8_t *plane, uint8_t *view, const uint8_t *src, double mask_percent);

struct DisplayMarks {
    bool grid;      // grid_flag
    bool saturated; // mark full-scale samples (b_saturated, or b_saturated_freeze for repaints)
    bool reversed;  // negative view: blue grid, saturation at 0
};

// Grey to 4-byte pixels (B, G, R, 1) with grid and saturation marks.
// Grid lines: rows height / 3 and 2 x (height / 3), each running on into the
// first pixel of the next row, and columns width / 3 and 2 x (width / 3);
// dashed two pixels of picture, two of green (blue in negative view), from
// the line's start. Line pixels are never marked saturated: their picture
// dashes show the plain grey. Saturated is 255, or 0 in negative view, and
// is drawn red.
void mono_convert_rgba(uint8_t *dest, const uint8_t *src, int width, int height, DisplayMarks marks);
void mono_convert_rgba_plain(uint8_t *dest, const uint8_t *src, int width, int height, DisplayMarks marks);

// 600 x 800 plane to 3-byte RGB (R, G, B) with gamma and the marks of
// mono_convert_rgba (grid rows 266 and 532, columns 200 and 400; saturation
// tested on the gamma-corrected sample).
void mono_convert_rgb(uint8_t *dest, const uint8_t *src, double gamma, DisplayMarks marks);

// Gamma curve of one 8-bit sample: trunc(pow(v / 255, gamma) x 255).
uint8_t gamma_sample(uint8_t v, double gamma);

// The curve for every sample value, entry v = gamma_sample(v, gamma); build it
// once per gamma value and look samples up instead of calling pow.
void gamma_table_8bit(uint8_t table[256], double gamma);
// The still curve from 8-bit samples to the 12-bit range:
// entry v = trunc(4095 x pow(v x 16 / 4095, gamma)) (4080 for 255 at gamma 1).
void gamma_table_12bit(uint16_t table[256], double gamma);
// Each of the n samples v becomes gamma_sample(v, gamma), in place.
void apply_gamma(uint8_t *samples, size_t n, double gamma);

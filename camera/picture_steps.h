// The picture steps of the live pipeline and the stills.
//
// Each fast step has a plain scalar twin (suffix _plain) that the tests
// compare it with. Masked steps take the mask size in percent explicitly;
// the engine passes i_mask_size.
#pragma once

#include <cstdint>

// Quarter turn counter-clockwise: src is w wide and h high; dest is h wide
// and w high; src (x, y) goes to dest (y, w - 1 - x).
void rotate_cclock(uint8_t *dest, const uint8_t *src, int src_width, int src_height);
void rotate_cclock_plain(uint8_t *dest, const uint8_t *src, int src_width, int src_height);

// 16-bit turn of a 1600 x 1200 frame, keeping only the visible band:
// dest holds 1200 x H samples, H = trunc(mask x 1600 / 100).
void rotate_cclock_16bit(uint16_t *dest, const uint16_t *src, int src_width, int src_height, double mask_percent);

// 1200 x 1600 portrait frame to the 600 x 800 plane, masked rows grey 47.
void reduce_image_half(uint8_t *dest, const uint8_t *src, double mask_percent);
void reduce_image_half_plain(uint8_t *dest, const uint8_t *src, double mask_percent);

// 600 x 800 to 450 x 600: the fourth of every four rows and samples dropped.
void reduce_image_other(uint8_t *dest, const uint8_t *src);
void reduce_image_other_plain(uint8_t *dest, const uint8_t *src);

struct DisplayMarks {
    bool grid;      // grid_flag
    bool saturated; // mark full-scale samples
    bool reversed;  // negative view: blue grid, saturation at 0
};

// Grey to 4-byte pixels (B, G, R, 1) with grid and saturation marks.
void mono_convert_rgba(uint8_t *dest, const uint8_t *src, int width, int height, DisplayMarks marks);
void mono_convert_rgba_plain(uint8_t *dest, const uint8_t *src, int width, int height, DisplayMarks marks);

// 600 x 800 plane to 3-byte RGB with gamma and the marks (saturation tested
// on the gamma-corrected sample).
void mono_convert_rgb(uint8_t *dest, const uint8_t *src, double gamma, DisplayMarks marks);

// Gamma curve of one 8-bit sample: trunc(pow(v / 255, gamma) x 255).
uint8_t gamma_sample(uint8_t v, double gamma);

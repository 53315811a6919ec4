// The thermal printer's raster: a picture in 8-bit grey, as wide as the
// print head, padded with white rows to one of the printer's paper lengths.
//
// Plain byte work on pixels already scaled to the head width; the scaling
// itself is the toolkit's (print.h).
#pragma once

#include <cstdint>
#include <vector>

// Dots across the print head: every raster is this wide.
constexpr int kPrintHeadWidth = 1280;
// The longest paper the printer takes, in rows; a raster never holds more.
constexpr int kMaxPaperLength = 5760;
// What the head leaves unprinted.
constexpr uint8_t kPaperWhite = 255;

// The paper length, in rows, for a picture `height` rows high.
int p95dw_paper_length_select(int height);

// Heights of the picture scaled to the head width. A camera still keeps its
// proportions. A loaded image does too, rounded up to an even number of rows.
int still_print_height(int width, int height);
int loaded_image_print_height(int columns, int rows);

// The printer's grey of an RGB pixel: 0.2989 R + 0.587 G + 0.114 B,
// truncated, so pure white is 254 and only the padding prints as 255.
uint8_t print_grey(uint8_t r, uint8_t g, uint8_t b);

// 8-bit RGB or RGBA samples (channels 3 or 4, alpha ignored), rows rowstride
// bytes apart.
struct PrintPicture {
    const uint8_t *pixels;
    int width;
    int height;
    int rowstride;
    int channels;
};

struct PrintRaster {
    // width x paper_length bytes, rows packed, and one byte more.
    std::vector<uint8_t> bytes;
    int width = 0;
    int paper_length = 0;
    // The rows holding the picture; below them the paper is white.
    int picture_rows = 0;
};

// The raster of a picture. A picture taller than the longest paper keeps
// its first kMaxPaperLength rows.
PrintRaster build_print_raster(const PrintPicture &picture);

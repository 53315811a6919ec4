// The cut of a rectangle out of an image file, in one of four formats.
#pragma once

#include <string>

// The format of a file by its extension: "png", "tiff", "bmp", "jpeg";
// -1 for any other (the cut is not made).
int crop_format_of(const std::string &filename);

// Cuts left x, top y, right width, bottom height (edges, not sizes) out of
// src_image and saves it as dest_image, both of that format, with the
// library's default options but a JPEG's quality (1 to 100; the library's
// own default would be 75). 1 when it was written, 0 when not.
int freeimage_crop(const char *src_image, const char *dest_image, int imgtype, int x, int y, int width, int height,
                   int jpeg_quality = 95);

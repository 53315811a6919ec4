// Picture files whose headers claim a size their data do not hold, as a
// hostile or damaged file does: a few hundred bytes that a decoder trusting
// the header would meet with gigabytes of pixels.
#pragma once

#include <string>

// A PNG of an IHDR claiming width x height (8-bit RGB), an IDAT holding two
// bytes, then IEND: no pixel data at all.
std::string png_claiming(unsigned width, unsigned height);
// A real 16 x 16 JPEG whose frame header is changed to claim width x height
// (each at most 65535).
std::string jpeg_claiming(unsigned width, unsigned height);

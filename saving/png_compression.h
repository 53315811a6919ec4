// How the still writer compresses a PNG, shared with the benchmark that
// times it beside the library's plain write of the same settings.
#pragma once

#include <png.h>

// Picks the row filter and the deflate strategy for a still of this depth.
// Called before the header is written.
void png_set_still_compression(png_structp png, bool sixteen);

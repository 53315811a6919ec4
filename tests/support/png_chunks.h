// The pieces of a PNG file written by hand, for pictures no encoder would
// make: a header claiming a size its data do not hold, or a layout chosen
// for how slowly it decodes.
#pragma once

#include <cstdint>
#include <string>

// v as four bytes, most significant first, as PNG stores its numbers.
void put_png32(std::string &out, uint32_t v);
// One chunk: its length, type, data and the CRC of type and data.
void put_png_chunk(std::string &png, const std::string &type, const std::string &data);

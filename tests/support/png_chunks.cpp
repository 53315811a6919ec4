/*
 * Appends PNG numbers and chunks to a caller's string, working out each checksum bit by bit
 * without a table.
 */
#include "tests/support/png_chunks.h"

namespace {

uint32_t crc32_of(const std::string &bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        // When the low bit is 1, 0u - 1u gives all ones and lets the polynomial through.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

} // namespace

void put_png32(std::string &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xff);
}

void put_png_chunk(std::string &png, const std::string &type, const std::string &data)
{
    put_png32(png, uint32_t(data.size()));
    const std::string typed = type + data;
    png += typed;
    put_png32(png, crc32_of(typed));
}

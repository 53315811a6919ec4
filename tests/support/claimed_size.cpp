#include "tests/support/claimed_size.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

namespace {

uint32_t crc32_of(const std::string &bytes)
{
    uint32_t crc = 0xffffffffu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

void put32(std::string &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((v >> shift) & 0xff);
}

void chunk(std::string &png, const std::string &type, const std::string &data)
{
    put32(png, uint32_t(data.size()));
    const std::string typed = type + data;
    png += typed;
    put32(png, crc32_of(typed));
}

} // namespace

std::string png_claiming(unsigned width, unsigned height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, width);
    put32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", header);
    // A decoder learns the size at the first IDAT: one is there, holding
    // the start of a deflate stream and nothing more.
    chunk(png, "IDAT", std::string("\x78\x9c", 2));
    chunk(png, "IEND", "");
    return png;
}

std::string jpeg_claiming(unsigned width, unsigned height)
{
    GdkPixbuf *picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
    gdk_pixbuf_fill(picture, 0x808080ff);
    gchar *buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "jpeg", nullptr, nullptr);
    g_object_unref(picture);
    if (!saved)
        return "";
    std::string jpeg(buffer, size);
    g_free(buffer);
    // Baseline frame header: FF C0, length, precision, height, width.
    const size_t sof = jpeg.find("\xff\xc0", 0, 2);
    if (sof == std::string::npos || sof + 9 > jpeg.size())
        return "";
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xff);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xff);
    return jpeg;
}

#include "tests/support/claimed_size.h"

#include "tests/support/png_chunks.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

std::string png_claiming(unsigned width, unsigned height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_png32(header, width);
    put_png32(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    put_png_chunk(png, "IHDR", header);
    // A decoder learns the size at the first IDAT: one is there, holding
    // the start of a deflate stream and nothing more.
    put_png_chunk(png, "IDAT", std::string("\x78\x9c", 2));
    put_png_chunk(png, "IEND", "");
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

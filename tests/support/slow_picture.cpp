#include "tests/support/slow_picture.h"

#include "tests/support/png_chunks.h"

#include <gio/gio.h>

#include <cstdint>
#include <vector>

namespace {

// The zlib stream of what the rows hand in, as they come.
class Deflater {
public:
    Deflater() : compressor_(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 1)) {}
    ~Deflater() { g_object_unref(compressor_); }

    void add(const std::string &bytes) { run(bytes.data(), bytes.size(), G_CONVERTER_NO_FLAGS); }
    std::string finish()
    {
        run(nullptr, 0, G_CONVERTER_INPUT_AT_END);
        return std::move(out_);
    }

private:
    void run(const char *in, size_t size, GConverterFlags flags)
    {
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            gsize read = 0, written = 0;
            const GConverterResult r = g_converter_convert(G_CONVERTER(compressor_), in, size, buffer.data(),
                                                           buffer.size(), flags, &read, &written, nullptr);
            out_.append(buffer.data(), written);
            in += read;
            size -= read;
            if (r == G_CONVERTER_ERROR || r == G_CONVERTER_FINISHED || (size == 0 && flags == G_CONVERTER_NO_FLAGS))
                return;
        }
    }

    GZlibCompressor *compressor_;
    std::string out_;
};

} // namespace

std::string slow_png(unsigned width, unsigned height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put_png32(header, width);
    put_png32(header, height);
    header += std::string("\x10\x06\x00\x00\x01", 5); // 16 bits, RGBA, deflate, adaptive filters, Adam7
    put_png_chunk(png, "IHDR", header);

    // One pixel, each sample high byte first: a steel blue, opaque.
    const std::string pixel("\x33\x33\x66\x66\x99\x99\xff\xff", 8);
    // Adam7's seven passes: where each starts and how far apart its
    // pixels lie, across and down.
    const unsigned passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    Deflater deflater;
    for (const auto &p : passes) {
        const unsigned columns = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
        const unsigned rows = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
        if (columns == 0 || rows == 0)
            continue;
        // Every row filtered by the Paeth predictor, which costs the
        // decoder most: the first row of a pass holds the pixel once, then
        // the zeros of pixels as their left ones; every later row only
        // zeros, each pixel as the one above.
        const size_t row_bytes = size_t(columns) * pixel.size();
        std::string first(1, '\x04'), later(1, '\x04');
        first += pixel;
        first.resize(1 + row_bytes, '\0');
        later.resize(1 + row_bytes, '\0');
        deflater.add(first);
        for (unsigned y = 1; y < rows; ++y)
            deflater.add(later);
    }
    put_png_chunk(png, "IDAT", deflater.finish());
    put_png_chunk(png, "IEND", "");
    return png;
}

#include "printing/raster.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The printer's paper lengths, shortest first. 1706, not 1707: that is a
// full 3:4 camera still at the head width (1600 x 1280 / 1200, truncated),
// which so prints without a white row.
constexpr int kPaperLengths[] = {960, 1024, 1280, 1706, 1920};

constexpr uint8_t grey_by_weights(int r, int g, int b)
{
    return static_cast<uint8_t>(0.2989 * r + 0.587 * g + 0.114 * b);
}

// The grey of every (v, v, v): a camera still has its three channels equal,
// and scaling keeps them so, so nearly every pixel printed is one of these.
constexpr std::array<uint8_t, 256> kGreyOfEqualChannels = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v)
        table[size_t(v)] = grey_by_weights(v, v, v);
    return table;
}();

} // namespace

int p95dw_paper_length_select(int height)
{
    for (int length : kPaperLengths)
        if (height <= length)
            return length;
    return kMaxPaperLength;
}

int still_print_height(int width, int height)
{
    if (width <= 0)
        return 0;
    return static_cast<int>(int64_t(height) * kPrintHeadWidth / width);
}

int loaded_image_print_height(int columns, int rows)
{
    if (columns <= 0)
        return 0;
    const int a = static_cast<int>(int64_t(rows) * kPrintHeadWidth / columns);
    return a % 2 != 0 ? a + 1 : a;
}

uint8_t print_grey(uint8_t r, uint8_t g, uint8_t b)
{
    return grey_by_weights(r, g, b);
}

PrintRaster build_print_raster(const PrintPicture &picture)
{
    PrintRaster raster;
    raster.width = std::max(picture.width, 0);
    raster.paper_length = p95dw_paper_length_select(picture.height);
    raster.picture_rows = std::clamp(picture.height, 0, raster.paper_length);
    const size_t width = size_t(raster.width);
    raster.bytes.resize(width * size_t(raster.paper_length) + 1);

    uint8_t *out = raster.bytes.data();
    for (int y = 0; y < raster.picture_rows; ++y) {
        const uint8_t *px = picture.pixels + size_t(y) * size_t(picture.rowstride);
        for (size_t x = 0; x < width; ++x, px += picture.channels) {
            const uint8_t r = px[0], g = px[1], b = px[2];
            *out++ = (r == g && g == b) ? kGreyOfEqualChannels[r] : grey_by_weights(r, g, b);
        }
    }
    std::memset(out, kPaperWhite, width * size_t(raster.paper_length - raster.picture_rows));
    return raster;
}

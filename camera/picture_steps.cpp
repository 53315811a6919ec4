// The plain twins of the picture steps, the steps that are not on the live
// path, and the gamma curves. The fast live steps are in rotate_sse.cpp,
// reduce_sse.cpp and convert_sse.cpp.
#include "camera/picture_steps.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kPortraitWidth = 1200, kPortraitHeight = 1600;
constexpr int kPlaneWidth = 600, kPlaneHeight = 800;
constexpr uint8_t kMaskGrey = 47;

// Where the grid lines of a width x height picture are, and which of their
// pixels take the line colour.
struct Grid {
    int row1, row2, col1, col2, width, height;

    Grid(int w, int h) : row1(h / 3), row2(2 * (h / 3)), col1(w / 3), col2(2 * (w / 3)), width(w), height(h) {}

    // Dashes: two pixels of picture, then two of line colour, from the
    // line's start.
    static bool dash(int along) { return along % 4 >= 2; }

    // Whether (x, y) lies on a line; if so, *coloured tells the dash phase.
    bool on_line(int x, int y, bool *coloured) const
    {
        if (y == row1 || y == row2) {
            *coloured = dash(x);
            return true;
        }
        // A horizontal line runs on into the first pixel of the next row.
        if (x == 0 && (y == row1 + 1 || y == row2 + 1)) {
            *coloured = dash(width);
            return true;
        }
        if (x == col1 || x == col2) {
            *coloured = dash(y);
            return true;
        }
        return false;
    }
};

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour kGreen{0, 255, 0}, kBlue{0, 0, 255}, kRed{255, 0, 0};

// One marked pixel: grey g unless it is on the grid or saturated.
Colour marked_pixel(const Grid &grid, int x, int y, uint8_t g, DisplayMarks marks)
{
    bool coloured = false;
    if (marks.grid && grid.on_line(x, y, &coloured)) {
        if (coloured)
            return marks.reversed ? kBlue : kGreen;
        return Colour{g, g, g};
    }
    if (marks.saturated && g == (marks.reversed ? 0 : 255))
        return kRed;
    return Colour{g, g, g};
}

} // namespace

int mask_band_rows(double mask_percent, int frame_rows)
{
    // mask x rows is exact for whole percentages, so the division rounds to
    // the true quotient and the truncation cannot lose a row.
    const double rows = mask_percent * frame_rows / 100.0;
    if (!(rows > 0))
        return 0;
    if (rows >= frame_rows)
        return frame_rows;
    return static_cast<int>(rows);
}

int mask_band_first_row(double mask_percent, int frame_rows)
{
    return (frame_rows - mask_band_rows(mask_percent, frame_rows)) / 2;
}

void rotate_cclock_plain(uint8_t *dest, const uint8_t *src, int src_width, int src_height)
{
    for (int y = 0; y < src_height; ++y)
        for (int x = 0; x < src_width; ++x)
            dest[(src_width - 1 - x) * src_height + y] = src[y * src_width + x];
}

void rotate_cclock_16bit(uint16_t *dest, const uint16_t *src, int src_width, int src_height, double mask_percent)
{
    // Only the band is turned: portrait row r of the whole turn is source
    // column (src_width - 1 - r), so the rows outside the band are never
    // needed and no full-size temporary is kept.
    const int band = mask_band_rows(mask_percent, src_width);
    const int first = mask_band_first_row(mask_percent, src_width);
    for (int r = 0; r < band; ++r) {
        const int x = src_width - 1 - (first + r);
        uint16_t *out = dest + static_cast<size_t>(r) * src_height;
        for (int y = 0; y < src_height; ++y)
            out[y] = src[static_cast<size_t>(y) * src_width + x];
    }
}

void reduce_image_half_plain(uint8_t *dest, const uint8_t *src, double mask_percent)
{
    // Masked rows at the top of the portrait frame, as many at the bottom:
    // (1 - mask / 100) x 1600 x 0.5, written so that whole percentages
    // give the exact count.
    const double border_rows = (100.0 - mask_percent) * kPortraitHeight / 200.0;
    const int border = static_cast<int>(border_rows);
    for (int i = 0; i < kPlaneHeight; ++i) {
        const int row = 2 * i;
        uint8_t *out = dest + i * kPlaneWidth;
        if (row < border || row >= kPortraitHeight - border) {
            for (int x = 0; x < kPlaneWidth; ++x)
                out[x] = kMaskGrey;
            continue;
        }
        const uint8_t *in = src + row * kPortraitWidth;
        for (int x = 0; x < kPlaneWidth; ++x)
            out[x] = in[2 * x];
    }
}

void reduce_image_other_plain(uint8_t *dest, const uint8_t *src)
{
    uint8_t *out = dest;
    for (int y = 0; y < kPlaneHeight; ++y) {
        if (y % 4 == 3)
            continue;
        const uint8_t *in = src + y * kPlaneWidth;
        for (int x = 0; x < kPlaneWidth; ++x) {
            if (x % 4 == 3)
                continue;
            *out++ = in[x];
        }
    }
}

void reduce_image_both_plain(uint8_t *plane, uint8_t *view, const uint8_t *src, double mask_percent)
{
    reduce_image_half_plain(plane, src, mask_percent);
    reduce_image_other_plain(view, plane);
}

void mono_convert_rgba_plain(uint8_t *dest, const uint8_t *src, int width, int height, DisplayMarks marks)
{
    const Grid grid(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = marked_pixel(grid, x, y, src[y * width + x], marks);
            uint8_t *px = dest + (static_cast<size_t>(y) * width + x) * 4;
            px[0] = c.b;
            px[1] = c.g;
            px[2] = c.r;
            px[3] = 1;
        }
    }
}

void mono_convert_rgb(uint8_t *dest, const uint8_t *src, double gamma, DisplayMarks marks)
{
    uint8_t curve[256];
    gamma_table_8bit(curve, gamma);
    const Grid grid(kPlaneWidth, kPlaneHeight); // rows 266 and 532, columns 200 and 400
    for (int y = 0; y < kPlaneHeight; ++y) {
        for (int x = 0; x < kPlaneWidth; ++x) {
            const Colour c = marked_pixel(grid, x, y, curve[src[y * kPlaneWidth + x]], marks);
            uint8_t *px = dest + (y * kPlaneWidth + x) * 3;
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
        }
    }
}

uint8_t gamma_sample(uint8_t v, double gamma)
{
    return static_cast<uint8_t>(std::pow(v / 255.0, gamma) * 255.0);
}

void gamma_table_8bit(uint8_t table[256], double gamma)
{
    for (int v = 0; v < 256; ++v)
        table[v] = gamma_sample(static_cast<uint8_t>(v), gamma);
}

void gamma_table_12bit(uint16_t table[256], double gamma)
{
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<uint16_t>(4095 * std::pow((v * 16) / 4095.0, gamma));
}

void apply_gamma(uint8_t *samples, size_t n, double gamma)
{
    uint8_t curve[256];
    gamma_table_8bit(curve, gamma);
    for (size_t i = 0; i < n; ++i)
        samples[i] = curve[samples[i]];
}

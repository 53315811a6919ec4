// Grey to 4-byte pixels in SSE2: 16 samples become 64 bytes with three
// unpack stages, and the saturation mark is a byte compare widened the same
// way and blended in, taken only when a block holds a full-scale sample.
// The grid touches a few thousand pixels, so it is painted over the
// converted picture afterwards instead of being tested for in the loop.
// An aligned picture is written with non-temporal stores.
#include "camera/picture_steps.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

struct Pixel {
    uint8_t b, g, r, x;
};
constexpr Pixel kGreen{0, 255, 0, 1}, kBlue{255, 0, 0, 1}, kRed{0, 0, 255, 1};

inline bool dash(int along) { return along % 4 >= 2; }

// Paints the dashed grid over a converted picture: line pixels in the
// picture phase get their plain grey back (a saturation mark does not show
// through the grid). Later lines win where they meet, as in the plain twin:
// vertical lines, then the pixel each horizontal line runs on into, then the
// horizontal lines.
void paint_grid(uint8_t *dest, const uint8_t *src, int width, int height, bool reversed)
{
    const Pixel line = reversed ? kBlue : kGreen;
    auto put = [&](int x, int y, bool coloured) {
        const size_t i = static_cast<size_t>(y) * width + x;
        const uint8_t v = src[i];
        const Pixel p = coloured ? line : Pixel{v, v, v, 1};
        uint8_t *px = dest + i * 4;
        px[0] = p.b;
        px[1] = p.g;
        px[2] = p.r;
        px[3] = p.x;
    };
    const int rows[2] = {height / 3, 2 * (height / 3)};
    const int cols[2] = {width / 3, 2 * (width / 3)};
    if (width == 0 || height == 0)
        return;
    for (int y = 0; y < height; ++y)
        for (int x : cols)
            put(x, y, dash(y));
    for (int y : rows)
        if (y + 1 < height)
            put(0, y + 1, dash(width));
    for (int y : rows)
        for (int x = 0; x < width; ++x)
            put(x, y, dash(x));
}

void convert_tail(uint8_t *dest, const uint8_t *src, size_t from, size_t n, bool saturated, uint8_t full_scale)
{
    for (size_t i = from; i < n; ++i) {
        const uint8_t v = src[i];
        const Pixel p = saturated && v == full_scale ? kRed : Pixel{v, v, v, 1};
        uint8_t *px = dest + i * 4;
        px[0] = p.b;
        px[1] = p.g;
        px[2] = p.r;
        px[3] = p.x;
    }
}

template <bool kSaturated, bool kStream>
size_t convert_blocks(uint8_t *dest, const uint8_t *src, size_t n, uint8_t full_scale)
{
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i red = _mm_set1_epi32(0x01FF0000); // bytes 0, 0, 255, 1
    const __m128i full = _mm_set1_epi8(static_cast<char>(full_scale));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i vv_lo = _mm_unpacklo_epi8(v, v), vv_hi = _mm_unpackhi_epi8(v, v);
        const __m128i v1_lo = _mm_unpacklo_epi8(v, ones), v1_hi = _mm_unpackhi_epi8(v, ones);
        __m128i p[4] = {_mm_unpacklo_epi16(vv_lo, v1_lo), _mm_unpackhi_epi16(vv_lo, v1_lo),
                        _mm_unpacklo_epi16(vv_hi, v1_hi), _mm_unpackhi_epi16(vv_hi, v1_hi)};
        if (kSaturated) {
            const __m128i m = _mm_cmpeq_epi8(v, full);
            if (_mm_movemask_epi8(m) != 0) {
                const __m128i m_lo = _mm_unpacklo_epi8(m, m), m_hi = _mm_unpackhi_epi8(m, m);
                const __m128i mp[4] = {_mm_unpacklo_epi16(m_lo, m_lo), _mm_unpackhi_epi16(m_lo, m_lo),
                                       _mm_unpacklo_epi16(m_hi, m_hi), _mm_unpackhi_epi16(m_hi, m_hi)};
                for (int k = 0; k < 4; ++k)
                    p[k] = _mm_or_si128(_mm_andnot_si128(mp[k], p[k]), _mm_and_si128(mp[k], red));
            }
        }
        __m128i *out = reinterpret_cast<__m128i *>(dest + i * 4);
        for (int k = 0; k < 4; ++k) {
            if (kStream)
                _mm_stream_si128(out + k, p[k]);
            else
                _mm_storeu_si128(out + k, p[k]);
        }
    }
    return i;
}

} // namespace

void mono_convert_rgba(uint8_t *dest, const uint8_t *src, int width, int height, DisplayMarks marks)
{
    // Outside the grid every pixel depends on its sample only, so the
    // picture is converted as one run of samples.
    const size_t n = static_cast<size_t>(width) * height;
    const uint8_t full_scale = marks.reversed ? 0 : 255;
    // The pixels are for the display server, which reads them from memory:
    // written past the cache (when aligned for it), they neither wait for
    // their lines to be read in first nor push the frame out of the cache.
    const bool stream = (reinterpret_cast<uintptr_t>(dest) & 15) == 0;
    size_t done;
    if (stream)
        done = marks.saturated ? convert_blocks<true, true>(dest, src, n, full_scale)
                               : convert_blocks<false, true>(dest, src, n, full_scale);
    else
        done = marks.saturated ? convert_blocks<true, false>(dest, src, n, full_scale)
                               : convert_blocks<false, false>(dest, src, n, full_scale);
    if (stream)
        _mm_sfence();
    convert_tail(dest, src, done, n, marks.saturated, full_scale);
    if (marks.grid)
        paint_grid(dest, src, width, height, marks.reversed);
}

#else

void mono_convert_rgba(uint8_t *dest, const uint8_t *src, int width, int height, DisplayMarks marks)
{
    mono_convert_rgba_plain(dest, src, width, height, marks);
}

#endif

// The live quarter turn, in tiles of 8 source rows by 16 source columns
// transposed in SSE2 registers: 8 loads, 24 unpacks and 16 stores of 8
// bytes, where the plain loop does a byte load and a byte store with a
// 1200-byte stride per sample.
//
// The walk goes down strips of 16 source columns, top to bottom. Each strip
// fills 16 destination rows front to back, so destination lines are written
// whole and in order, and reads the source at one constant stride, which
// the prefetcher follows; the 75 KB of source lines a strip touches stay in
// the second-level cache for the next three strips, which share them. On a
// frame that is not in the cache this walk is twice as fast as walking
// bands of rows left to right (measured: 0.2 ms against 0.4 ms a frame),
// where every tile writes into 16 different destination lines that stay
// unfinished until three more bands have passed. 16 x 16 tiles, with a
// fourth unpack stage instead of the 8-byte stores, measured no faster:
// they run out of registers.
//
// A live frame's destination is out of the cache when the turn begins (the
// rest of the program and the machine had the 66 ms since the last one):
// the lines of the strip after next are asked for ahead, with the intent
// to write, so the 16 lines a strip fills do not each wait to be read in
// first (measured at the live rate: 0.45 ms a frame down to 0.3 ms).
#include "camera/picture_steps.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {

constexpr int kTileRows = 8, kTileCols = 16;

// Transposes the 8 x 16 tile at s (source stride ss) and stores the 8
// samples of source column c at d + c * ds. GCC keeps it out of line on
// its own, which costs a third of the time on frames that are in the cache.
__attribute__((always_inline)) inline void turn_tile(uint8_t *d, ptrdiff_t ds, const uint8_t *s, ptrdiff_t ss)
{
    __m128i r[8], a[8], b[8], c[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i * ss));
    // Byte pairs of rows (2p, 2p + 1): a[2p] columns 0-7, a[2p + 1] columns 8-15.
    for (int p = 0; p < 4; ++p) {
        a[2 * p] = _mm_unpacklo_epi8(r[2 * p], r[2 * p + 1]);
        a[2 * p + 1] = _mm_unpackhi_epi8(r[2 * p], r[2 * p + 1]);
    }
    // Rows in fours: b[4q + 2h + l] holds columns 8h + 4l .. 8h + 4l + 3 of rows 4q .. 4q + 3.
    for (int q = 0; q < 2; ++q)
        for (int h = 0; h < 2; ++h) {
            b[4 * q + 2 * h] = _mm_unpacklo_epi16(a[4 * q + h], a[4 * q + 2 + h]);
            b[4 * q + 2 * h + 1] = _mm_unpackhi_epi16(a[4 * q + h], a[4 * q + 2 + h]);
        }
    // All eight rows: c[k] holds column 2k in its low half and 2k + 1 in its high half.
    for (int k = 0; k < 4; ++k) {
        c[2 * k] = _mm_unpacklo_epi32(b[k], b[4 + k]);
        c[2 * k + 1] = _mm_unpackhi_epi32(b[k], b[4 + k]);
    }
    for (int k = 0; k < 8; ++k) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d + (2 * k) * ds), c[k]);
        _mm_storeh_pi(reinterpret_cast<__m64 *>(d + (2 * k + 1) * ds), _mm_castsi128_ps(c[k]));
    }
}

} // namespace

void rotate_cclock(uint8_t *dest, const uint8_t *src, int src_width, int src_height)
{
    const int w = src_width, h = src_height;
    const int w_tiles = w - w % kTileCols, h_tiles = h - h % kTileRows;
    for (int x0 = 0; x0 < w_tiles; x0 += kTileCols) {
        uint8_t *out = dest + static_cast<ptrdiff_t>(w - 1 - x0) * h;
        uint8_t *next_out = out - static_cast<ptrdiff_t>(2 * kTileCols) * h;
        const bool last_strip = x0 + 2 * kTileCols >= w_tiles;
        for (int y0 = 0; y0 < h_tiles; y0 += kTileRows) {
            // A destination line takes eight tiles: at the first of them
            // the next strip's line at the same place is asked for, with
            // the intent to write, so its rows are in the cache by then.
            if (!last_strip && (y0 & 63) == 0)
                for (int k = 0; k < kTileCols; ++k)
                    __builtin_prefetch(next_out - static_cast<ptrdiff_t>(k) * h + y0, 1, 3);
            turn_tile(out + y0, -h, src + static_cast<ptrdiff_t>(y0) * w + x0, w);
        }
    }
    // The right and bottom edges that do not fill a tile.
    for (int y = 0; y < h; ++y) {
        const int x_from = y < h_tiles ? w_tiles : 0;
        for (int x = x_from; x < w; ++x)
            dest[static_cast<ptrdiff_t>(w - 1 - x) * h + y] = src[static_cast<ptrdiff_t>(y) * w + x];
    }
}

#else

void rotate_cclock(uint8_t *dest, const uint8_t *src, int src_width, int src_height)
{
    rotate_cclock_plain(dest, src, src_width, src_height);
}

#endif

// The two live reductions in SSE2.
//
// reduce_image_half keeps the even samples of every second row: the low
// byte of each 16-bit lane, masked with 0x00FF and packed back to bytes.
// Its 600 x 800 plane is written with non-temporal stores, straight to
// memory: it is the picture buffer shared with the display server and
// should not push the portrait frame out of the cache.
//
// reduce_image_other drops the fourth of every four bytes: within each
// 64-bit lane two 3-byte groups are closed up, and the upper lane's six
// bytes are shifted down next to the lower lane's, 12 bytes out of 16.
//
// reduce_image_both makes both in one pass over the portrait frame, so the
// live path does not read the plane back from memory.
#include "camera/picture_steps.h"

#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>

namespace {

constexpr int kPortraitWidth = 1200, kPortraitHeight = 1600;
constexpr int kPlaneWidth = 600, kPlaneHeight = 800;
constexpr uint8_t kMaskGrey = 47;

// The even samples of in[0 .. 2 * 16) as 16 bytes.
inline __m128i even_samples(const uint8_t *in)
{
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), low_bytes);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16)), low_bytes);
    return _mm_packus_epi16(a, b);
}

// The even samples of in[0 .. 2 * 8) in the low 8 bytes.
inline __m128i even_samples8(const uint8_t *in)
{
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), _mm_set1_epi16(0x00FF));
    return _mm_packus_epi16(a, a);
}

inline void stream8(uint8_t *out, __m128i v)
{
    _mm_stream_si64(reinterpret_cast<long long *>(out), _mm_cvtsi128_si64(v));
}

// One plane row from one portrait row (in != nullptr) or grey. Rows are 600
// bytes, so in a 16-byte aligned plane every other row starts 8 bytes off
// alignment: that head goes out as one 64-bit non-temporal store.
void plane_row(uint8_t *out, const uint8_t *in)
{
    const __m128i grey = _mm_set1_epi8(static_cast<char>(kMaskGrey));
    int x = 0;
    while (x < kPlaneWidth && (reinterpret_cast<uintptr_t>(out + x) & 15) != 0) {
        if ((reinterpret_cast<uintptr_t>(out + x) & 7) == 0 && x + 8 <= kPlaneWidth) {
            stream8(out + x, in ? even_samples8(in + 2 * x) : grey);
            x += 8;
        } else {
            out[x] = in ? in[2 * x] : kMaskGrey;
            ++x;
        }
    }
    if (in != nullptr) {
        for (; x + 16 <= kPlaneWidth; x += 16)
            _mm_stream_si128(reinterpret_cast<__m128i *>(out + x), even_samples(in + 2 * x));
        if (x + 8 <= kPlaneWidth) {
            stream8(out + x, even_samples8(in + 2 * x));
            x += 8;
        }
        for (; x < kPlaneWidth; ++x)
            out[x] = in[2 * x];
    } else {
        for (; x + 16 <= kPlaneWidth; x += 16)
            _mm_stream_si128(reinterpret_cast<__m128i *>(out + x), grey);
        if (x + 8 <= kPlaneWidth) {
            stream8(out + x, grey);
            x += 8;
        }
        for (; x < kPlaneWidth; ++x)
            out[x] = kMaskGrey;
    }
}

// Bytes 0-2, 4-6, 8-10, 12-14 of v closed up in bytes 0-11 (12-15 are zero).
inline __m128i three_of_four(__m128i v)
{
    const __m128i group0 = _mm_set1_epi64x(0x0000000000FFFFFFLL);
    const __m128i group1 = _mm_set1_epi64x(0x00FFFFFF00000000LL);
    // In each 64-bit lane: bytes 0-2 stay, bytes 4-6 move to 3-5.
    const __m128i lanes = _mm_or_si128(_mm_and_si128(v, group0), _mm_srli_epi64(_mm_and_si128(v, group1), 8));
    const __m128i low_lane = _mm_move_epi64(lanes);
    // The upper lane's six bytes go to bytes 6-11.
    const __m128i high_lane = _mm_srli_si128(_mm_unpackhi_epi64(_mm_setzero_si128(), lanes), 2);
    return _mm_or_si128(low_lane, high_lane);
}

} // namespace

void reduce_image_half(uint8_t *dest, const uint8_t *src, double mask_percent)
{
    const int border = static_cast<int>((100.0 - mask_percent) * kPortraitHeight / 200.0);
    for (int i = 0; i < kPlaneHeight; ++i) {
        const int row = 2 * i;
        const bool masked = row < border || row >= kPortraitHeight - border;
        plane_row(dest + i * kPlaneWidth, masked ? nullptr : src + row * kPortraitWidth);
    }
    // The plane is handed to another thread's reader after this.
    _mm_sfence();
}

namespace {

constexpr int kViewWidth = kPlaneWidth / 4 * 3; // 450

// One view row from one plane row: three of every four samples.
inline void view_row(uint8_t *out, const uint8_t *in)
{
    int x = 0, o = 0;
    // Each 16-byte store writes 12 bytes of picture and 4 that the next
    // store overwrites; stop while the last store still ends inside the row.
    for (; o + 16 <= kViewWidth; x += 16, o += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o),
                         three_of_four(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x))));
    for (; x < kPlaneWidth; ++x)
        if (x % 4 != 3)
            out[o++] = in[x];
}

} // namespace

void reduce_image_other(uint8_t *dest, const uint8_t *src)
{
    uint8_t *out = dest;
    for (int y = 0; y < kPlaneHeight; ++y) {
        if (y % 4 == 3)
            continue;
        const uint8_t *in = src + y * kPlaneWidth;
        // The plane was just written past the cache (see above), so it is
        // read back from memory: ask for the rows ahead early.
        if (y + 4 < kPlaneHeight)
            for (int k = 0; k < kPlaneWidth; k += 64)
                _mm_prefetch(reinterpret_cast<const char *>(in + 4 * kPlaneWidth + k), _MM_HINT_T0);
        view_row(out, in);
        out += kViewWidth;
    }
}

void reduce_image_both(uint8_t *plane, uint8_t *view, const uint8_t *src, double mask_percent)
{
    const int border = static_cast<int>((100.0 - mask_percent) * kPortraitHeight / 200.0);
    // Each plane row that the view keeps is made a second time into this
    // row in the first-level cache, where the view is taken from: the
    // plane's own bytes went past the cache. The portrait row is still in
    // the cache from the first time.
    alignas(16) uint8_t row[kPlaneWidth];
    uint8_t *out = view;
    for (int i = 0; i < kPlaneHeight; ++i) {
        const int r = 2 * i;
        const bool masked = r < border || r >= kPortraitHeight - border;
        const uint8_t *in = masked ? nullptr : src + r * kPortraitWidth;
        plane_row(plane + i * kPlaneWidth, in);
        if (i % 4 == 3)
            continue;
        if (in != nullptr) {
            int x = 0;
            for (; x + 16 <= kPlaneWidth; x += 16)
                _mm_store_si128(reinterpret_cast<__m128i *>(row + x), even_samples(in + 2 * x));
            for (; x < kPlaneWidth; ++x)
                row[x] = in[2 * x];
        } else {
            memset(row, kMaskGrey, sizeof row);
        }
        view_row(out, row);
        out += kViewWidth;
    }
    _mm_sfence();
}

#else

void reduce_image_half(uint8_t *dest, const uint8_t *src, double mask_percent)
{
    reduce_image_half_plain(dest, src, mask_percent);
}

void reduce_image_both(uint8_t *plane, uint8_t *view, const uint8_t *src, double mask_percent)
{
    reduce_image_both_plain(plane, view, src, mask_percent);
}

void reduce_image_other(uint8_t *dest, const uint8_t *src)
{
    reduce_image_other_plain(dest, src);
}

#endif

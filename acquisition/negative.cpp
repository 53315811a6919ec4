/*
 * Turns 8-bit samples into their negative in place, picking the vector width at run time. Each
 * vector form does the samples before the first aligned address one by one, then whole aligned
 * blocks, and hands the rest down: AVX2 to SSE2, SSE2 to the plain loop. Where SSE2 is not
 * compiled in, the same functions exist but all run the plain loop, so callers need no conditions
 * of their own.
 */
#include "acquisition/negative.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVO_NEGATIVE_X86 1
#endif

void negative_8bit_plain(uint8_t *buf, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        buf[i] = static_cast<uint8_t>(255 - buf[i]);
}

#if defined(TAVO_NEGATIVE_X86) && defined(__SSE2__)

namespace {

// Samples before the first multiple of align, at most n.
size_t head_to(const uint8_t *buf, size_t n, size_t align)
{
    // Needs align to be a power of two. For align 16 and an address ending in hex 5 this gives (16
    // - 5) & 15 = 11; on an aligned address, 16 & 15 gives 0 and not 16.
    const size_t head = (align - (reinterpret_cast<uintptr_t>(buf) & (align - 1))) & (align - 1);
    // A buffer that ends before the boundary is all head, which leaves 0 samples for the blocks
    // and the tail.
    return head < n ? head : n;
}

} // namespace

// Plain stores, not streaming ones: the frame comes hot from the turn and
// the reduction reads it again straight after, so it has to stay in cache.
// Streamed stores sent it to memory and took three times as long as a copy
// of the frame.
void negative_8bit_sse2(uint8_t *buf, size_t n)
{
    const size_t head = head_to(buf, n, 16);
    negative_8bit_plain(buf, head);
    uint8_t *p = buf + head;
    size_t left = n - head;

    // For a byte, v ^ 0xFF equals 255 - v: 200 becomes 55 either way.
    const __m128i ones = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; left >= 64; p += 64, left -= 64) {
        // Two blocks ahead. Near the end this points past the buffer, which is allowed because a
        // prefetch never faults.
        _mm_prefetch(reinterpret_cast<const char *>(p + 128), _MM_HINT_T0);
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i *>(p + 32));
        const __m128i d = _mm_load_si128(reinterpret_cast<const __m128i *>(p + 48));
        _mm_store_si128(reinterpret_cast<__m128i *>(p), _mm_xor_si128(a, ones));
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 16), _mm_xor_si128(b, ones));
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 32), _mm_xor_si128(c, ones));
        _mm_store_si128(reinterpret_cast<__m128i *>(p + 48), _mm_xor_si128(d, ones));
    }
    negative_8bit_plain(p, left);
}

// The attribute enables AVX2 for this function alone, so the rest of the file still runs on
// processors without it.
__attribute__((target("avx2"))) void negative_8bit_avx2(uint8_t *buf, size_t n)
{
    const size_t head = head_to(buf, n, 32);
    negative_8bit_plain(buf, head);
    uint8_t *p = buf + head;
    size_t left = n - head;

    const __m256i ones = _mm256_set1_epi8(static_cast<char>(0xFF));
    for (; left >= 128; p += 128, left -= 128) {
        _mm_prefetch(reinterpret_cast<const char *>(p + 256), _MM_HINT_T0);
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i b = _mm256_load_si256(reinterpret_cast<const __m256i *>(p + 32));
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i *>(p + 64));
        const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i *>(p + 96));
        _mm256_store_si256(reinterpret_cast<__m256i *>(p), _mm256_xor_si256(a, ones));
        _mm256_store_si256(reinterpret_cast<__m256i *>(p + 32), _mm256_xor_si256(b, ones));
        _mm256_store_si256(reinterpret_cast<__m256i *>(p + 64), _mm256_xor_si256(c, ones));
        _mm256_store_si256(reinterpret_cast<__m256i *>(p + 96), _mm256_xor_si256(d, ones));
    }
    // Clears the upper register halves, since SSE code run with them dirty is slow on many
    // processors.
    _mm256_zeroupper();
    // Fewer than 128 samples are left. If there are any, p is 32-byte aligned, so the SSE2 form
    // has no head: 100 left means one block of 64 and 36 plain.
    negative_8bit_sse2(p, left);
}

bool negative_8bit_avx2_available()
{
    // Detected once, on the first call. The comma puts __builtin_cpu_init before the query.
    static const bool available = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return available;
}

void negative_8bit(uint8_t *buf, size_t n)
{
    if (negative_8bit_avx2_available())
        negative_8bit_avx2(buf, n);
    else
        negative_8bit_sse2(buf, n);
}

#else

void negative_8bit_sse2(uint8_t *buf, size_t n) { negative_8bit_plain(buf, n); }
void negative_8bit_avx2(uint8_t *buf, size_t n) { negative_8bit_plain(buf, n); }
bool negative_8bit_avx2_available() { return false; }
void negative_8bit(uint8_t *buf, size_t n) { negative_8bit_plain(buf, n); }

#endif

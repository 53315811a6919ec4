// The negative of an 8-bit frame in place: every sample v becomes 255 - v.
#pragma once

#include <cstddef>
#include <cstdint>

// Fast form for live frames: the widest vector form the processor has.
void negative_8bit(uint8_t *buf, size_t n);
// Plain twin, the reference of the vector forms.
void negative_8bit_plain(uint8_t *buf, size_t n);

// The vector forms themselves, 64 (SSE2) or 128 (AVX2) bytes a step over
// the aligned part, the head and tail sample by sample. The AVX2 form may
// only be called when negative_8bit_avx2_available().
void negative_8bit_sse2(uint8_t *buf, size_t n);
void negative_8bit_avx2(uint8_t *buf, size_t n);
bool negative_8bit_avx2_available();

#include "sim/frame_generator.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int kPixels = kSimSensorWidth * kSimSensorHeight;
// The read noise comes from tables small enough to stay in cache, laid
// over the frame again and again from a start that shifts every frame (so
// the tables run this much past their length). 0.6 of a step repeating
// every 164 rows, shifted sideways at each repeat, shows no pattern.
constexpr int kNoiseLength = 1 << 18;
constexpr int kNoiseSlack = 4096;
// Scene samples hold the level in sixteenths, so long exposures still find
// detail below one 12-bit step of the reference picture.
constexpr int kSceneScale = 16;

SimFrameFormat g_format;
std::vector<uint16_t> g_scene;      // kSceneScale x level, sensor order
std::vector<int8_t> g_noise8;       // read noise of "GREY" frames, 8-bit steps
std::vector<int8_t> g_noise12;      // read noise of "Y12 " frames, 12-bit steps

// The scene scaled for the last brightness asked for, one per format: a
// live stream at a steady exposure costs a copy a frame, not a rescale.
struct ScaledScene {
    bool valid = false;
    long key = 0;
    std::vector<uint8_t> grey;
    std::vector<uint16_t> y12;
};
ScaledScene g_scaled_grey, g_scaled_y12;

struct Band {
    int row;      // portrait row of the band's centre
    float sigma;  // rows
    float level;  // 12-bit units at brightness 1; negative for a dark band
};

uint32_t xorshift(uint32_t &s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

float uniform(uint32_t &s)
{
    return (xorshift(s) >> 8) * (1.0f / 16777216.0f);
}

// 0 outside [lo, hi], 1 well inside, a soft edge of `edge` samples: gel and
// lane borders are not razor cuts.
float soft_box(float v, float lo, float hi, float edge)
{
    float a = std::clamp((v - lo) / edge + 0.5f, 0.0f, 1.0f);
    float b = std::clamp((hi - v) / edge + 0.5f, 0.0f, 1.0f);
    return a * b;
}

std::vector<Band> lane_bands(int lane)
{
    std::vector<Band> bands;
    if (lane == 0) {
        for (int k = 0; k < kSimLadderBands; ++k) {
            int row = kSimSensorWidth - 1 - sim_ladder_band_x(k);
            bands.push_back({row, 6.0f, k == kSimLadderReferenceBand ? 3600.0f : 2200.0f});
        }
        return bands;
    }
    // Samples: a few bands each, from faint (only a long exposure shows
    // them) to bright enough to saturate at the reference exposure.
    uint32_t s = 0x9E3779B9u * static_cast<uint32_t>(lane) + 12345u;
    int count = 2 + static_cast<int>(xorshift(s) % 4);
    for (int i = 0; i < count; ++i) {
        int row = 260 + static_cast<int>(xorshift(s) % 1190);
        float sigma = 5.0f + 4.0f * uniform(s);
        float level;
        switch (xorshift(s) % 3) {
        case 0: level = 120.0f + 280.0f * uniform(s); break;
        case 1: level = 600.0f + 1200.0f * uniform(s); break;
        default: level = 2500.0f + 1400.0f * uniform(s); break;
        }
        bands.push_back({row, sigma, level});
    }
    // One lane is a stained smear with absorbing bands: dark bands on a
    // bright lane.
    if (lane == 9) {
        for (Band &b : bands)
            b.level = -std::min(b.level, 420.0f);
    }
    return bands;
}

void build_scene()
{
    const int rows = kSimSensorWidth;  // portrait rows
    const int cols = kSimSensorHeight; // portrait columns

    // Portrait column profiles: gel slab and lanes.
    std::vector<float> glow_c(cols), gel_c(cols), lane_w(cols);
    std::vector<int> lane_of(cols, -1);
    for (int c = 0; c < cols; ++c) {
        float d = (c - 600.0f) / 700.0f;
        glow_c[c] = std::exp(-d * d);
        gel_c[c] = soft_box(static_cast<float>(c), 40.0f, 1159.0f, 6.0f);
        int lane = (c - kSimLaneY0) / kSimLanePitch;
        if (c >= kSimLaneY0 && lane < kSimLanes) {
            float lo = static_cast<float>(kSimLaneY0 + lane * kSimLanePitch);
            float w = soft_box(static_cast<float>(c), lo, lo + kSimLaneWidth - 1, 6.0f);
            if (w > 0.0f) {
                lane_of[c] = lane;
                lane_w[c] = w;
            }
        }
    }

    // Portrait row profiles: glow, gel slab, wells, and each lane's bands.
    std::vector<float> glow_r(rows), gel_r(rows), well_r(rows);
    std::vector<std::vector<float>> lane_r(kSimLanes, std::vector<float>(rows, 0.0f));
    for (int r = 0; r < rows; ++r) {
        float d = (r - 800.0f) / 900.0f;
        glow_r[r] = std::exp(-d * d);
        gel_r[r] = soft_box(static_cast<float>(r), 80.0f, 1539.0f, 6.0f);
        well_r[r] = soft_box(static_cast<float>(r), 112.0f, 136.0f, 3.0f);
    }
    for (int lane = 0; lane < kSimLanes; ++lane) {
        std::vector<float> &p = lane_r[lane];
        for (const Band &b : lane_bands(lane)) {
            int lo = std::max(0, static_cast<int>(b.row - 5 * b.sigma));
            int hi = std::min(rows - 1, static_cast<int>(b.row + 5 * b.sigma));
            for (int r = lo; r <= hi; ++r) {
                float t = (r - b.row) / b.sigma;
                p[r] += b.level * std::exp(-0.5f * t * t);
            }
        }
        // Sample lanes carry a faint smear below the well; the stained one
        // a strong one for its dark bands to show against.
        if (lane > 0) {
            float smear = lane == 9 ? 900.0f : 40.0f;
            for (int r = 150; r < 1460; ++r)
                p[r] += smear * (1.0f - 0.4f * (r - 150) / 1310.0f);
        }
    }

    g_scene.assign(kPixels, 0);
    uint32_t grain = 0x2545F491u;
    for (int y = 0; y < kSimSensorHeight; ++y) {
        const int c = y;
        uint16_t *row = &g_scene[static_cast<size_t>(y) * kSimSensorWidth];
        for (int x = 0; x < kSimSensorWidth; ++x) {
            const int r = kSimSensorWidth - 1 - x;
            float gel = gel_r[r] * gel_c[c];
            float level = 60.0f + 110.0f * glow_r[r] * glow_c[c] + 140.0f * gel;
            if (lane_of[c] >= 0) {
                level += lane_w[c] * lane_r[lane_of[c]][r] * gel;
                level -= 120.0f * well_r[r] * lane_w[c];
            }
            // The gel's grain: fixed, a few levels either way.
            level += 20.0f * (uniform(grain) - 0.5f);
            if (x >= kSimMarkX0 && x <= kSimMarkX1 && y >= kSimMarkY0 && y <= kSimMarkY1)
                level = kSimFullScale;
            level = std::clamp(level * kSceneScale + 0.5f, 0.0f, 65535.0f);
            row[x] = static_cast<uint16_t>(level);
        }
    }

    // Read noise, roughly Gaussian: 0.6 of an 8-bit step, 8 12-bit steps.
    uint32_t s = 0x1234567u;
    g_noise8.resize(kNoiseLength + kNoiseSlack);
    g_noise12.resize(kNoiseLength + kNoiseSlack);
    for (size_t i = 0; i < g_noise8.size(); ++i) {
        float g = (uniform(s) + uniform(s) + uniform(s) + uniform(s) - 2.0f) * 1.7320508f;
        g_noise8[i] = static_cast<int8_t>(std::clamp(std::lround(0.6f * g), -3L, 3L));
        g_noise12[i] = static_cast<int8_t>(std::clamp(std::lround(8.0f * g), -30L, 30L));
    }
}

// Brightness in steps of 1/64 of a stop: host-timed exposures jitter by a
// fraction of a millisecond, which should not cost a rescale each frame.
long brightness_key(double brightness)
{
    if (!(brightness > 0.0))
        return -1000000;
    double b = std::clamp(brightness, 1e-6, 1e6);
    return std::lround(std::log2(b) * 64.0);
}

double key_brightness(long key)
{
    return key == -1000000 ? 0.0 : std::exp2(key / 64.0);
}

bool is_y12()
{
    return g_format.pixelformat == V4L2_PIX_FMT_Y12;
}

void scale_scene(double brightness)
{
    ScaledScene &sc = is_y12() ? g_scaled_y12 : g_scaled_grey;
    const long key = brightness_key(brightness);
    if (sc.valid && sc.key == key)
        return;
    const double b = key_brightness(key) / kSceneScale;
    static std::vector<uint16_t> lut(65536);
    for (int s = 0; s < 65536; ++s) {
        double v = kSimDarkLevel + s * b;
        lut[s] = static_cast<uint16_t>(v >= kSimFullScale ? kSimFullScale : std::lround(v));
    }
    if (is_y12()) {
        sc.y12.resize(kPixels);
        for (int i = 0; i < kPixels; ++i)
            sc.y12[i] = lut[g_scene[i]];
    } else {
        sc.grey.resize(kPixels);
        for (int i = 0; i < kPixels; ++i)
            sc.grey[i] = static_cast<uint8_t>(lut[g_scene[i]] >> 4);
    }
    sc.key = key;
    sc.valid = true;
}

size_t noise_offset(uint32_t sequence)
{
    uint32_t h = sequence * 0x9E3779B1u;
    h ^= h >> 15;
    return h % kNoiseSlack;
}

// A saturated sample stays saturated: a full well reads full scale whatever
// the read noise, and the saturation marks rely on it.
void add_noise_grey_plain(uint8_t *dest, const uint8_t *src, const int8_t *noise, int n)
{
    for (int i = 0; i < n; ++i) {
        int v = src[i];
        dest[i] = v == 255 ? 255 : static_cast<uint8_t>(std::clamp(v + noise[i], 0, 255));
    }
}

void add_noise_y12_plain(uint16_t *dest, const uint16_t *src, const int8_t *noise, int n)
{
    for (int i = 0; i < n; ++i) {
        int v = src[i];
        dest[i] = v == kSimFullScale ? kSimFullScale
                                     : static_cast<uint16_t>(std::clamp(v + noise[i], 0, kSimFullScale));
    }
}

#ifdef __SSE2__
// GCC at -O2 leaves the plain loops scalar; a live frame should cost about
// a copy.
void add_noise_grey_fast(uint8_t *dest, const uint8_t *src, const int8_t *noise, int n)
{
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i full = _mm_set1_epi8(static_cast<char>(0xFF));
    for (int i = 0; i < n; i += 16) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i *>(noise + i));
        // Unsigned plus signed with saturation: shift to signed, add, shift back.
        __m128i r = _mm_xor_si128(_mm_adds_epi8(_mm_xor_si128(c, bias), n), bias);
        r = _mm_or_si128(r, _mm_cmpeq_epi8(c, full));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + i), r);
    }
}

void add_noise_y12_fast(uint16_t *dest, const uint16_t *src, const int8_t *noise, int n)
{
    const __m128i full = _mm_set1_epi16(kSimFullScale);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < n; i += 8) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        __m128i n8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(noise + i));
        __m128i n = _mm_srai_epi16(_mm_unpacklo_epi8(n8, n8), 8);
        __m128i r = _mm_min_epi16(_mm_max_epi16(_mm_adds_epi16(c, n), zero), full);
        r = _mm_or_si128(r, _mm_and_si128(_mm_cmpeq_epi16(c, full), full));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + i), r);
    }
}
static_assert(kPixels % 16 == 0 && kNoiseLength % 16 == 0, "whole vectors per pass");
#endif

bool native_layout()
{
    const uint32_t bps = is_y12() ? 2 : 1;
    return g_format.width == kSimSensorWidth && g_format.height == kSimSensorHeight &&
           g_format.bytesperline == kSimSensorWidth * bps && g_format.sizeimage >= kPixels * bps;
}

// A layout other than the sensor's (a fault knob of the device): the scaled
// scene tiled into it row by row, without noise.
void copy_foreign_layout(uint8_t *dest)
{
    const uint32_t bps = is_y12() ? 2 : 1;
    const uint8_t *src = is_y12() ? reinterpret_cast<const uint8_t *>(g_scaled_y12.y12.data())
                                  : g_scaled_grey.grey.data();
    std::memset(dest, 0, g_format.sizeimage);
    const uint32_t row_bytes = std::min(g_format.width, static_cast<uint32_t>(kSimSensorWidth)) * bps;
    for (uint32_t r = 0; r < g_format.height; ++r) {
        size_t at = static_cast<size_t>(r) * g_format.bytesperline;
        if (at + std::min(row_bytes, g_format.bytesperline) > g_format.sizeimage)
            break;
        std::memcpy(dest + at, src + static_cast<size_t>(r % kSimSensorHeight) * kSimSensorWidth * bps,
                    std::min(row_bytes, g_format.bytesperline));
    }
}

void generate(uint8_t *dest, double brightness, uint32_t sequence, bool plain)
{
    if (g_scene.empty())
        build_scene();
    scale_scene(brightness);
    if (!native_layout()) {
        copy_foreign_layout(dest);
        return;
    }
    const size_t off = noise_offset(sequence);
#ifndef __SSE2__
    plain = true;
#endif
    for (int at = 0; at < kPixels; at += kNoiseLength) {
        const int n = std::min(kNoiseLength, kPixels - at);
        if (is_y12()) {
            uint16_t *d = reinterpret_cast<uint16_t *>(dest) + at;
            const uint16_t *src = g_scaled_y12.y12.data() + at;
            const int8_t *noise = g_noise12.data() + off;
            if (plain)
                add_noise_y12_plain(d, src, noise, n);
#ifdef __SSE2__
            else
                add_noise_y12_fast(d, src, noise, n);
#endif
        } else {
            uint8_t *d = dest + at;
            const uint8_t *src = g_scaled_grey.grey.data() + at;
            const int8_t *noise = g_noise8.data() + off;
            if (plain)
                add_noise_grey_plain(d, src, noise, n);
#ifdef __SSE2__
            else
                add_noise_grey_fast(d, src, noise, n);
#endif
        }
    }
}

} // namespace

int sim_ladder_band_x(int k)
{
    // Migration goes with the logarithm of the fragment size: the bands
    // crowd towards the bottom of the gel.
    int row = 200 + static_cast<int>(std::lround(1280.0 * std::sqrt(k / 11.0)));
    return kSimSensorWidth - 1 - row;
}

void frame_generator_configure(const SimFrameFormat &format)
{
    if (g_scene.empty())
        build_scene();
    g_format = format;
}

void frame_generator_generate(uint8_t *dest, double brightness, uint32_t sequence)
{
    generate(dest, brightness, sequence, false);
}

void frame_generator_generate_plain(uint8_t *dest, double brightness, uint32_t sequence)
{
    generate(dest, brightness, sequence, true);
}

double frame_generator_scene_level(int x, int y)
{
    if (g_scene.empty())
        build_scene();
    if (x < 0 || x >= kSimSensorWidth || y < 0 || y >= kSimSensorHeight)
        return 0.0;
    return g_scene[static_cast<size_t>(y) * kSimSensorWidth + x] / static_cast<double>(kSceneScale);
}

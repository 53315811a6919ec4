// The negative of a live frame beside a copy of the same frame, and the
// overlay lines stamped into one live frame.
#include <benchmark/benchmark.h>

#include "acquisition/camera_fonts.h"
#include "acquisition/frame_hooks.h"
#include "acquisition/live_texts.h"
#include "acquisition/negative.h"
#include "settings/settings.h"
#include "shell/flags.h"

#include <cstdlib>
#include <cstring>
#include <glib.h>

namespace {

constexpr int kWidth = 1200, kHeight = 1600;
constexpr size_t kFrame = static_cast<size_t>(kWidth) * kHeight;

// 16-byte aligned like the camera's own frame buffers.
struct Frame {
    uint8_t *data;
    Frame() : data(static_cast<uint8_t *>(std::aligned_alloc(64, kFrame)))
    {
        for (size_t i = 0; i < kFrame; ++i)
            data[i] = static_cast<uint8_t>(i * 7 + i / kWidth);
    }
    ~Frame() { std::free(data); }
};

void BM_FrameMemcpy(benchmark::State &state)
{
    Frame src, dst;
    for (auto _ : state) {
        std::memcpy(dst.data, src.data, kFrame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(BM_FrameMemcpy);

void BM_NegativeInPlace(benchmark::State &state)
{
    Frame frame;
    for (auto _ : state) {
        negative_8bit(frame.data, kFrame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(BM_NegativeInPlace);

// The SSE2 form alone: what a processor without AVX2 gets.
void BM_NegativeInPlaceSse2(benchmark::State &state)
{
    Frame frame;
    for (auto _ : state) {
        negative_8bit_sse2(frame.data, kFrame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(BM_NegativeInPlaceSse2);

void BM_NegativePlain(benchmark::State &state)
{
    Frame frame;
    for (auto _ : state) {
        negative_8bit_plain(frame.data, kFrame);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
}
BENCHMARK(BM_NegativePlain);

// Title of 20 characters, date, exposure, gain and gamma; no negative.
void BM_StampFullLines(benchmark::State &state)
{
    build_camera_fonts();
    g_strlcpy(c_def_title, "GEL 2024-03-05 LANE1", sizeof c_def_title);
    overlay_sync_title();
    overlay_set_entry_texts("0.500", "120", "1.0");
    b_def_title = b_def_date = b_def_exposure = b_def_gain = b_def_gamma = 1;
    s_addinfo = true;
    b_reversed = false;
    os_freeze = false;
    i_mask_size = 80.0;
    Frame frame;
    for (auto _ : state) {
        ccd_new_frame_callback(frame.data, kWidth, kHeight, TRUE);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StampFullLines);

} // namespace

BENCHMARK_MAIN();

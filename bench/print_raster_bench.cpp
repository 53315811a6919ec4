// The printer's raster built from a full camera still (scale to the head,
// grey, white padding), beside GdkPixbuf's own scale of the same picture to
// the same size: the scale is the floor the raster cannot go below, so the
// ratio of the two is what the grey and the padding add.
#include <benchmark/benchmark.h>

#include "printing/print.h"

#include <chrono>
#include <cstdint>

namespace {

constexpr int kStillWidth = 1200, kStillHeight = 1600;

// A still like the camera's: grey in all three channels, lanes of bands on
// a glowing background, with noise, so the scaler has real detail to work on.
GdkPixbuf *camera_still()
{
    static GdkPixbuf *still = [] {
        GdkPixbuf *p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kStillWidth, kStillHeight);
        const int stride = gdk_pixbuf_get_rowstride(p);
        uint32_t seed = 12345;
        for (int y = 0; y < kStillHeight; ++y)
            for (int x = 0; x < kStillWidth; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const bool band = (x / 40) % 2 == 0 && (y / 25) % 7 == 3;
                const int v = (band ? 200 : 20 + (x + y) / 40) + int(seed >> 29);
                guchar *px = gdk_pixbuf_get_pixels(p) + y * stride + x * 3;
                px[0] = px[1] = px[2] = guchar(v > 255 ? 255 : v);
            }
        return p;
    }();
    return still;
}

int print_height()
{
    return still_print_height(kStillWidth, kStillHeight); // 1706
}

void build_raster()
{
    GdkPixbuf *scaled = scale_to_print_head(camera_still(), print_height());
    PrintRaster raster = print_raster_from_pixbuf(scaled);
    benchmark::DoNotOptimize(raster.bytes.data());
    g_object_unref(scaled);
}

void gdk_scale()
{
    GdkPixbuf *scaled = gdk_pixbuf_scale_simple(camera_still(), kPrintHeadWidth, print_height(), GDK_INTERP_HYPER);
    benchmark::DoNotOptimize(gdk_pixbuf_get_pixels(scaled));
    g_object_unref(scaled);
}

void BM_PrintRaster(benchmark::State &state)
{
    for (auto _ : state)
        build_raster();
}
BENCHMARK(BM_PrintRaster)->Unit(benchmark::kMillisecond);

void BM_GdkPixbufScale(benchmark::State &state)
{
    for (auto _ : state)
        gdk_scale();
}
BENCHMARK(BM_GdkPixbufScale)->Unit(benchmark::kMillisecond);

// The grey and the padding alone, from a picture already at the head width.
void BM_GreyAndPadding(benchmark::State &state)
{
    GdkPixbuf *scaled = scale_to_print_head(camera_still(), print_height());
    for (auto _ : state) {
        PrintRaster raster = print_raster_from_pixbuf(scaled);
        benchmark::DoNotOptimize(raster.bytes.data());
    }
    g_object_unref(scaled);
}
BENCHMARK(BM_GreyAndPadding)->Unit(benchmark::kMillisecond);

// Both in turns within each iteration, so a change in the machine's load
// hits both alike; the ratio is the figure that counts.
void BM_RasterBesideScale(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    double raster_s = 0, scale_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        build_raster();
        const auto t1 = Clock::now();
        gdk_scale();
        const auto t2 = Clock::now();
        raster_s += std::chrono::duration<double>(t1 - t0).count();
        scale_s += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["raster_ms"] = raster_s * 1e3 / n;
    state.counters["scale_ms"] = scale_s * 1e3 / n;
    state.counters["ratio"] = raster_s / scale_s;
}
BENCHMARK(BM_RasterBesideScale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

BENCHMARK_MAIN();

// The picture steps of the live view, one by one and as the whole per-frame
// path, beside the floor of a frame memcpy and libyuv's RotatePlane270 on
// the same frame, in the same run.
//
// "cold:1" cycles the source through more frames than the last-level cache
// holds, as a frame that the camera driver has just written to memory is;
// "cold:0" uses one frame over and over. BM_PathPaired gives the figures
// that count: each a ratio of two steps timed in turns in one run, with
// source and destination out of the cache, at the camera's own rate.
#include "acquisition/camera_fonts.h"
#include "acquisition/frame_hooks.h"
#include "acquisition/live_texts.h"
#include "camera/picture_steps.h"
#include "settings/settings.h"
#include "shell/flags.h"

#include <benchmark/benchmark.h>
#include <libyuv/rotate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kSensorW = 1600, kSensorH = 1200;
constexpr size_t kFrameBytes = size_t(kSensorW) * kSensorH; // 1 920 000
constexpr int kPlaneW = 600, kPlaneH = 800;
constexpr int kViewW = 450, kViewH = 600;
constexpr double kDefaultMask = 50;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

Buffer aligned(size_t bytes)
{
    void *p = nullptr;
    if (posix_memalign(&p, 64, bytes) != 0)
        std::abort();
    std::memset(p, 0, bytes);
    return Buffer(static_cast<uint8_t *>(p));
}

// The last-level cache one core can use. glibc's figure can be the whole
// package's on machines with several cache domains; the kernel's cache
// description is the one shared by this core.
size_t last_level_cache_bytes()
{
    size_t bytes = 0;
    if (std::FILE *f = std::fopen("/sys/devices/system/cpu/cpu0/cache/index3/size", "r")) {
        unsigned long kib = 0;
        if (std::fscanf(f, "%luK", &kib) == 1)
            bytes = kib * 1024;
        std::fclose(f);
    }
    if (bytes == 0) {
        const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
        bytes = llc > 0 ? static_cast<size_t>(llc) : size_t(32) << 20;
    }
    return bytes;
}

// A ring of sensor frames, four times the last-level cache, with a gel-like
// content: smooth rows with noise.
class FrameRing {
  public:
    FrameRing()
    {
        count_ = std::max<size_t>(8, 4 * last_level_cache_bytes() / kFrameBytes + 1);
        data_ = aligned(count_ * kFrameBytes);
        std::mt19937 rng(5);
        uint8_t *first = data_.get();
        for (int y = 0; y < kSensorH; ++y)
            for (int x = 0; x < kSensorW; ++x) {
                const int v = 40 + (x / 7 + y / 5) % 160 + static_cast<int>(rng() % 16);
                first[size_t(y) * kSensorW + x] = static_cast<uint8_t>(std::min(v, 255));
            }
        for (size_t f = 1; f < count_; ++f) {
            uint8_t *frame = data_.get() + f * kFrameBytes;
            std::memcpy(frame, first, kFrameBytes);
            frame[f] ^= 0x55;
        }
    }
    size_t count() const { return count_; }
    const uint8_t *frame(size_t i) const { return data_.get() + (i % count_) * kFrameBytes; }

  private:
    size_t count_ = 0;
    Buffer data_;
};

const FrameRing &ring()
{
    static const FrameRing r;
    return r;
}

// The source for this iteration: the same frame when warm, the next of the
// ring when cold.
struct Source {
    bool cold;
    size_t next = 0;
    const uint8_t *get() { return ring().frame(cold ? next++ : 0); }
};

// The engine's buffers.
struct Pipeline {
    Buffer raw = aligned(kFrameBytes);           // g_pImg
    Buffer portrait = aligned(kFrameBytes);      // g_pImg_CClock
    Buffer plane = aligned(kPlaneW * kPlaneH);   // the Y plane
    Buffer view = aligned(kViewW * kViewH * 4);  // ximage_buf_tmp
    Buffer pixels = aligned(kViewW * kViewH * 4); // ximage_buf
};

// The negative of the frame hook, as the hook will do it.
void negative(uint8_t *buf, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i full = _mm_set1_epi8(static_cast<char>(255));
    for (; i + 16 <= n; i += 16) {
        __m128i *p = reinterpret_cast<__m128i *>(buf + i);
        _mm_storeu_si128(p, _mm_sub_epi8(full, _mm_loadu_si128(p)));
    }
#endif
    for (; i < n; ++i)
        buf[i] = static_cast<uint8_t>(255 - buf[i]);
}

// Kept opaque to the optimiser, as the hook's loop is to its caller: with
// the frame size folded in, GCC vectorises even this loop at -O2, which it
// does not for a size it is handed.
__attribute__((noipa)) void negative_plain(uint8_t *buf, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        buf[i] = static_cast<uint8_t>(255 - buf[i]);
}

void set_frame_counters(benchmark::State &state, size_t bytes_per_frame)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_per_frame));
}

// ---------------------------------------------------------------- floor

void BM_FrameMemcpy(benchmark::State &state)
{
    Source src{state.range(0) != 0};
    Pipeline p;
    for (auto _ : state) {
        std::memcpy(p.raw.get(), src.get(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kFrameBytes);
}
BENCHMARK(BM_FrameMemcpy)->ArgName("cold")->Arg(0)->Arg(1);

// ------------------------------------------------------------- rotation

void BM_RotateCClock(benchmark::State &state)
{
    Source src{state.range(0) != 0};
    Pipeline p;
    for (auto _ : state) {
        rotate_cclock(p.portrait.get(), src.get(), kSensorW, kSensorH);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kFrameBytes);
}
BENCHMARK(BM_RotateCClock)->ArgName("cold")->Arg(0)->Arg(1);

void BM_RotateCClockPlain(benchmark::State &state)
{
    Source src{state.range(0) != 0};
    Pipeline p;
    for (auto _ : state) {
        rotate_cclock_plain(p.portrait.get(), src.get(), kSensorW, kSensorH);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kFrameBytes);
}
BENCHMARK(BM_RotateCClockPlain)->ArgName("cold")->Arg(0)->Arg(1);

void BM_LibyuvRotatePlane270(benchmark::State &state)
{
    Source src{state.range(0) != 0};
    Pipeline p;
    // Only a like-for-like comparison counts: libyuv's turn must give our
    // portrait frame.
    {
        Buffer ours = aligned(kFrameBytes);
        rotate_cclock(ours.get(), ring().frame(0), kSensorW, kSensorH);
        libyuv::RotatePlane270(ring().frame(0), kSensorW, p.portrait.get(), kSensorH, kSensorW, kSensorH);
        if (std::memcmp(ours.get(), p.portrait.get(), kFrameBytes) != 0) {
            state.SkipWithError("RotatePlane270 does not give the same portrait frame");
            return;
        }
    }
    for (auto _ : state) {
        libyuv::RotatePlane270(src.get(), kSensorW, p.portrait.get(), kSensorH, kSensorW, kSensorH);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kFrameBytes);
}
BENCHMARK(BM_LibyuvRotatePlane270)->ArgName("cold")->Arg(0)->Arg(1);

void BM_RotateCClock16bit(benchmark::State &state)
{
    std::vector<uint16_t> src(kFrameBytes), dest(kFrameBytes);
    for (size_t i = 0; i < kFrameBytes; ++i)
        src[i] = static_cast<uint16_t>(ring().frame(0)[i] * 16);
    const double mask = static_cast<double>(state.range(0));
    for (auto _ : state) {
        rotate_cclock_16bit(dest.data(), src.data(), kSensorW, kSensorH, mask);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kFrameBytes * 2);
}
BENCHMARK(BM_RotateCClock16bit)->ArgName("mask")->Arg(50)->Arg(100);

// -------------------------------------------------------- other steps

// A portrait frame to work on, turned from the first frame of the ring.
const uint8_t *portrait_frame()
{
    static const Buffer b = [] {
        Buffer f = aligned(kFrameBytes);
        rotate_cclock(f.get(), ring().frame(0), kSensorW, kSensorH);
        return f;
    }();
    return b.get();
}

void BM_Negative(benchmark::State &state)
{
    Pipeline p;
    std::memcpy(p.portrait.get(), portrait_frame(), kFrameBytes);
    for (auto _ : state) {
        negative(p.portrait.get(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kFrameBytes);
}
BENCHMARK(BM_Negative);

void BM_NegativePlain(benchmark::State &state)
{
    Pipeline p;
    std::memcpy(p.portrait.get(), portrait_frame(), kFrameBytes);
    for (auto _ : state) {
        negative_plain(p.portrait.get(), kFrameBytes);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kFrameBytes);
}
BENCHMARK(BM_NegativePlain);

template <void (*Step)(uint8_t *, const uint8_t *, double)>
void BM_ReduceHalfOf(benchmark::State &state)
{
    Pipeline p;
    const double mask = static_cast<double>(state.range(0));
    for (auto _ : state) {
        Step(p.plane.get(), portrait_frame(), mask);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kPlaneW * kPlaneH);
}
void BM_ReduceHalf(benchmark::State &state) { BM_ReduceHalfOf<reduce_image_half>(state); }
void BM_ReduceHalfPlain(benchmark::State &state) { BM_ReduceHalfOf<reduce_image_half_plain>(state); }
BENCHMARK(BM_ReduceHalf)->ArgName("mask")->Arg(50)->Arg(100);
BENCHMARK(BM_ReduceHalfPlain)->ArgName("mask")->Arg(50)->Arg(100);

template <void (*Step)(uint8_t *, const uint8_t *)>
void BM_ReduceOtherOf(benchmark::State &state)
{
    Pipeline p;
    reduce_image_half(p.plane.get(), portrait_frame(), 100);
    for (auto _ : state) {
        Step(p.view.get(), p.plane.get());
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kViewW * kViewH);
}
void BM_ReduceOther(benchmark::State &state) { BM_ReduceOtherOf<reduce_image_other>(state); }
void BM_ReduceOtherPlain(benchmark::State &state) { BM_ReduceOtherOf<reduce_image_other_plain>(state); }
BENCHMARK(BM_ReduceOther);
BENCHMARK(BM_ReduceOtherPlain);

// marks: 0 none, 1 grid and saturation marks on.
DisplayMarks marks_arg(int64_t arg) { return arg != 0 ? DisplayMarks{true, true, false} : DisplayMarks{false, false, false}; }

template <void (*Step)(uint8_t *, const uint8_t *, int, int, DisplayMarks)>
void BM_MonoConvertRgbaOf(benchmark::State &state)
{
    Pipeline p;
    reduce_image_half(p.plane.get(), portrait_frame(), 100);
    reduce_image_other(p.view.get(), p.plane.get());
    const DisplayMarks marks = marks_arg(state.range(0));
    for (auto _ : state) {
        Step(p.pixels.get(), p.view.get(), kViewW, kViewH, marks);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kViewW * kViewH * 4);
}
void BM_MonoConvertRgba(benchmark::State &state) { BM_MonoConvertRgbaOf<mono_convert_rgba>(state); }
void BM_MonoConvertRgbaPlain(benchmark::State &state) { BM_MonoConvertRgbaOf<mono_convert_rgba_plain>(state); }
BENCHMARK(BM_MonoConvertRgba)->ArgName("marks")->Arg(0)->Arg(1);
BENCHMARK(BM_MonoConvertRgbaPlain)->ArgName("marks")->Arg(0)->Arg(1);

void BM_MonoConvertRgb(benchmark::State &state)
{
    Pipeline p;
    reduce_image_half(p.plane.get(), portrait_frame(), 100);
    Buffer rgb = aligned(kPlaneW * kPlaneH * 3);
    const double gamma = state.range(0) / 10.0;
    for (auto _ : state) {
        mono_convert_rgb(rgb.get(), p.plane.get(), gamma, DisplayMarks{true, true, false});
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kPlaneW * kPlaneH * 3);
}
BENCHMARK(BM_MonoConvertRgb)->ArgName("gamma_x10")->Arg(10)->Arg(5);

// ------------------------------------------------------ per-frame path

// One live frame as the poll runs it: copy out of the device buffer, turn,
// the negative hook, both reductions, the conversion.
void live_frame(Pipeline &p, const uint8_t *device_buffer, DisplayMarks marks)
{
    std::memcpy(p.raw.get(), device_buffer, kFrameBytes);
    rotate_cclock(p.portrait.get(), p.raw.get(), kSensorW, kSensorH);
    negative(p.portrait.get(), kFrameBytes);
    reduce_image_half(p.plane.get(), p.portrait.get(), kDefaultMask);
    reduce_image_other(p.view.get(), p.plane.get());
    mono_convert_rgba(p.pixels.get(), p.view.get(), kViewW, kViewH, marks);
}

void live_frame_plain(Pipeline &p, const uint8_t *device_buffer, DisplayMarks marks)
{
    std::memcpy(p.raw.get(), device_buffer, kFrameBytes);
    rotate_cclock_plain(p.portrait.get(), p.raw.get(), kSensorW, kSensorH);
    negative_plain(p.portrait.get(), kFrameBytes);
    reduce_image_half_plain(p.plane.get(), p.portrait.get(), kDefaultMask);
    reduce_image_other_plain(p.view.get(), p.plane.get());
    mono_convert_rgba_plain(p.pixels.get(), p.view.get(), kViewW, kViewH, marks);
}

template <void (*Frame)(Pipeline &, const uint8_t *, DisplayMarks)>
void BM_LivePathOf(benchmark::State &state)
{
    Source src{state.range(0) != 0};
    const DisplayMarks marks = marks_arg(state.range(1));
    Pipeline p;
    for (auto _ : state) {
        Frame(p, src.get(), marks);
        benchmark::ClobberMemory();
    }
    set_frame_counters(state, kFrameBytes);
}
void BM_LivePath(benchmark::State &state) { BM_LivePathOf<live_frame>(state); }
void BM_LivePathPlain(benchmark::State &state) { BM_LivePathOf<live_frame_plain>(state); }
BENCHMARK(BM_LivePath)->ArgNames({"cold", "marks"})->ArgsProduct({{0, 1}, {0, 1}});

// ---------------------------------------------- paired, in one run

// Writes over twice the last-level cache: every buffer of the pipeline and
// every frame is out of the cache afterwards, as after the 66 ms the rest
// of the program and the machine have between two frames.
class CacheDisturber {
  public:
    CacheDisturber() : bytes_(2 * last_level_cache_bytes()), buffer_(aligned(bytes_)) {}
    void disturb()
    {
        std::memset(buffer_.get(), static_cast<int>(++round_), bytes_);
        benchmark::ClobberMemory();
    }

  private:
    size_t bytes_;
    Buffer buffer_;
    unsigned round_ = 0;
};

// The hook of the running program: negative view and every stamp line.
void set_up_program_hook()
{
    static const bool done = [] {
        build_camera_fonts();
        g_strlcpy(c_def_title, "GEL 2024-03-05 LANE1", sizeof c_def_title);
        overlay_sync_title();
        overlay_set_entry_texts("0.050", "120", "1.0");
        b_def_title = b_def_date = b_def_exposure = b_def_gain = b_def_gamma = 1;
        s_addinfo = true;
        b_reversed = true;
        os_freeze = false;
        i_mask_size = kDefaultMask;
        return true;
    }();
    (void)done;
}

// One live frame as the poll runs it, with the program's own hook.
void program_frame(Pipeline &p, const uint8_t *device_buffer)
{
    std::memcpy(p.raw.get(), device_buffer, kFrameBytes);
    rotate_cclock(p.portrait.get(), p.raw.get(), kSensorW, kSensorH);
    ccd_new_frame_callback(p.portrait.get(), kSensorH, kSensorW, TRUE);
    reduce_image_both(p.plane.get(), p.view.get(), p.portrait.get(), kDefaultMask);
    mono_convert_rgba(p.pixels.get(), p.view.get(), kViewW, kViewH, DisplayMarks{false, false, true});
}

// The whole frame path, our rotation, libyuv's and a frame memcpy, in turns
// within each iteration, each timed on its own: on a shared machine the
// load changes between two benchmarks, not within one iteration, so these
// ratios move less than the ratio of two runs. The reported time is the
// path's; the counters are the paired figures.
//
// mode 0: warm (the same frame and buffers over and over); 1: cold (the
// cache disturbed before each timed step: source and destination come from
// memory); 2: the live rate, cold and one frame every 66 ms, as the camera
// delivers them.
void BM_PathPaired(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const int mode = static_cast<int>(state.range(0));
    set_up_program_hook();
    Source src{mode != 0};
    Pipeline p;
    Buffer copy = aligned(kFrameBytes), turned = aligned(kFrameBytes);
    CacheDisturber cache;
    double path_s = 0, memcpy_s = 0, rotate_s = 0, libyuv_s = 0;
    auto timed = [&](auto step) {
        if (mode != 0)
            cache.disturb();
        const auto t0 = Clock::now();
        step();
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    Clock::time_point next_frame = Clock::now();
    for (auto _ : state) {
        if (mode == 2) {
            std::this_thread::sleep_until(next_frame);
            next_frame = Clock::now() + std::chrono::microseconds(66667);
        }
        const uint8_t *frame = src.get();
        memcpy_s += timed([&] { std::memcpy(copy.get(), frame, kFrameBytes); });
        rotate_s += timed([&] { rotate_cclock(turned.get(), frame, kSensorW, kSensorH); });
        libyuv_s += timed([&] { libyuv::RotatePlane270(frame, kSensorW, turned.get(), kSensorH, kSensorW, kSensorH); });
        const double path = timed([&] { program_frame(p, frame); });
        path_s += path;
        state.SetIterationTime(path);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["memcpy_us"] = memcpy_s * 1e6 / n;
    state.counters["rotate_us"] = rotate_s * 1e6 / n;
    state.counters["libyuv_us"] = libyuv_s * 1e6 / n;
    state.counters["path_us"] = path_s * 1e6 / n;
    state.counters["path_over_memcpy"] = memcpy_s > 0 ? path_s / memcpy_s : 0;
    state.counters["rotate_over_libyuv"] = libyuv_s > 0 ? rotate_s / libyuv_s : 0;
}
BENCHMARK(BM_PathPaired)->ArgName("mode")->Arg(0)->Arg(1)->Iterations(60)->Repetitions(3)->UseManualTime();
BENCHMARK(BM_PathPaired)->ArgName("mode")->Arg(2)->Iterations(30)->Repetitions(3)->UseManualTime();
BENCHMARK(BM_LivePathPlain)->ArgNames({"cold", "marks"})->ArgsProduct({{0, 1}, {0}});

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Fill the ring and the portrait frame before the first timing.
    portrait_frame();
    benchmark::AddCustomContext("frames_in_cold_ring", std::to_string(ring().count()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

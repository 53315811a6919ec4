// The four image writers on a 1200 x 1600 gel picture, each beside the same
// library's plain write of the same pixels with the same settings (for BMP
// a plain fwrite of the same bytes), in the same run. The plain writes are
// handed pixels already in the file's form; what ours add is the row copy
// and conversion, the private file beside the target, its sync and rename.
//
// Files go to TAVO_WRITERS_BENCH_DIR, else /dev/shm (memory, so the disk's
// own speed does not drown the difference), else the temporary folder.
//
// After them a table of PNG compression settings on several gel pictures
// (the simulated camera's captures and the synthetic gel), and of TIFF's LZW
// with and without its predictor.
#include <benchmark/benchmark.h>

#include "saving/image_writers.h"
#include "saving/png_compression.h"
#include "shell/flags.h"
#include "sim/frame_generator.h"

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <algorithm>
#include <linux/videodev2.h>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace {

// Portrait size, 1200 x 1600 = 1,920,000 samples. The picture buffers and the writers' row offsets
// are built on it, and the count is taken in size_t.
constexpr int kWidth = 1200, kHeight = 1600;
constexpr size_t kSamples = size_t(kWidth) * kHeight;

// main fills this from choose_dir before anything asks path_for for a file name.
std::string g_dir;

// A gel: dark background with a soft glow, eight lanes of bands of
// different strength (one a ladder of evenly spaced bands), a few saturated
// spots, and sensor noise. 12-bit samples.
std::vector<guint16> make_gel()
{
    std::vector<guint16> s(kSamples);
    // A fixed seed makes the same picture on each run, so times and file sizes can be compared
    // between runs. The multiplication wraps modulo 2^32, and the noise takes the top four bits,
    // 0..15, less 8.
    guint32 rng = 2024;
    auto noise = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return int(rng >> 28) - 8; // -8..7
    };
    // Eight lanes of 110 leave 320 columns for nine gaps, so gap is 35 and lanes start 145 columns
    // apart: 35, 180, and so on up to 1050.
    const int lanes = 8, lane_w = 110, gap = (kWidth - lanes * lane_w) / (lanes + 1);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            const double dx = (x - kWidth / 2.0) / kWidth, dy = (y - kHeight / 2.0) / kHeight;
            // dx and dy run from -0.5 to 0.5, so the background is 400 at the centre and falls to
            // about 191 in the corners, where the exponent is -3.
            double v = 180.0 + 220.0 * std::exp(-(dx * dx + dy * dy) * 6.0);
            // Column 200 gives lane 1 and in_lane 20. Left of the first lane the division
            // truncates towards zero, so column 0 also gives lane 0, with in_lane -35; the x >=
            // gap test below is what keeps the margin empty.
            const int lane = (x - gap) / (lane_w + gap);
            const int in_lane = (x - gap) % (lane_w + gap);
            if (x >= gap && lane < lanes && in_lane < lane_w) {
                // Half a sine wave across the lane: 0 at its left edge, 1 in the middle, so bands
                // fade out sideways.
                const double edge = std::sin(M_PI * in_lane / lane_w);
                for (int b = 0; b < 12; b++) {
                    // Lane 0 has its bands every 110 rows from 150 to 1360. The others are
                    // scattered by remainders but are the same each time: lane 1, band 2 gives
                    // (1954 + 313) % 1250 = 1017, so row 1217, with strength 300 + 939 = 1239.
                    const double centre = lane == 0 ? 150 + b * 110 : 200 + ((b * 977 + lane * 313) % 1250);
                    const double strength = lane == 0 ? 1500 : 300 + ((b * 421 + lane * 97) % 3000);
                    const double d = (y - centre) / (lane == 0 ? 6.0 : 9.0);
                    // A Gaussian profile down the lane. Bands add up where they overlap, so the
                    // sum can pass 4095 and is clamped when the sample is stored.
                    v += strength * edge * std::exp(-d * d);
                }
            }
            v += noise();
            s[size_t(y) * kWidth + x] = guint16(v < 0 ? 0 : (v > 4095 ? 4095 : v));
        }
    }
    // Five 6 x 6 spots, from row 300, column 40 to row 1300, column 960. They are written after
    // the noise and the clamp, so each of their samples stays at exactly 4095.
    for (int k = 0; k < 5; k++)
        for (int y = 0; y < 6; y++)
            for (int x = 0; x < 6; x++)
                s[size_t(300 + k * 250 + y) * kWidth + 40 + k * 230 + x] = 4095;
    return s;
}

// Built on the first call and shared from then on. main makes that call before the benchmarks
// start, so the cost of building falls outside their times.
const std::vector<guint16> &gel()
{
    static const std::vector<guint16> g = make_gel();
    return g;
}

// The pixels in each file's own form, made once, outside the timing.
const std::vector<guint16> &gel_stretched()
{
    static const std::vector<guint16> s = [] {
        std::vector<guint16> v = gel();
        for (guint16 &x : v)
            x = guint16(x << 4);
        return v;
    }();
    return s;
}

const std::vector<guchar> &gel_rgb()
{
    // Three bytes a pixel, 5,760,000 in all, converted by the same routine the settings table uses
    // row by row.
    static const std::vector<guchar> s = [] {
        std::vector<guchar> v(kSamples * 3);
        conv_MONO16_to_RGB(gel().data(), v.data(), kWidth, kHeight);
        return v;
    }();
    return s;
}

std::string path_for(const char *name)
{
    return g_dir + "/" + name;
}

void report_size(benchmark::State &state, const std::string &path)
{
    // Called after the timed loop, so it measures the last file written. If stat fails the counter
    // is simply absent, and the ratio table prints 0 for that size.
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        state.counters["file_bytes"] = double(st.st_size);
}

// ---- ours ----

void run_ours(benchmark::State &state, gboolean (*writer)(const guint16 *, const char *), int bits, const char *name)
{
    // A global, 1 for the 16-bit files and 0 for the 8-bit ones. It is set on each entry because
    // interleaved repetitions may have left another benchmark's value in it.
    getFileBits = bits;
    const std::string path = path_for(name);
    for (auto _ : state) {
        if (!writer(gel().data(), path.c_str()))
            state.SkipWithError("write failed");
    }
    report_size(state, path);
}

// Writer, bit depth and file name are tied together here. The names BM_<kind>_Ours and
// BM_<kind>_Plain matter: RatioReporter::Finalize builds them from the kind to find the pairs.
void BM_Tiff16_Ours(benchmark::State &state) { run_ours(state, SaveAsTIFF, 1, "ours16.tiff"); }
void BM_Tiff8_Ours(benchmark::State &state) { run_ours(state, SaveAsTIFF, 0, "ours8.tiff"); }
void BM_Png16_Ours(benchmark::State &state) { run_ours(state, SaveAsPNG, 1, "ours16.png"); }
void BM_Png8_Ours(benchmark::State &state) { run_ours(state, SaveAsPNG, 0, "ours8.png"); }
void BM_Jpeg_Ours(benchmark::State &state) { run_ours(state, SaveAsJPEG, 0, "ours.jpeg"); }
void BM_Bmp_Ours(benchmark::State &state) { run_ours(state, SaveAsBMP, 0, "ours.bmp"); }

// ---- the libraries on their own ----

bool plain_tiff(const std::string &path, bool sixteen)
{
    // Returns false if the file can't be opened or a row fails. The settings here must stay in
    // step with those of the TIFF writer under test, or the ratio would compare different work.
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, sixteen ? 16 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, sixteen ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole picture is one strip, so the LZW coder runs through all 1600 rows without a
    // restart.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 96.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 96.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, sixteen ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    bool ok = true;
    for (int y = 0; y < kHeight && ok; y++) {
        // The cast drops const because TIFFWriteScanline takes a plain void pointer. 16-bit rows
        // go in as they lie in memory: a file opened with "w" is written in the machine's own byte
        // order, so there is no swap as for PNG.
        void *row = sixteen ? (void *)(gel_stretched().data() + size_t(y) * kWidth)
                            : (void *)(gel_rgb().data() + size_t(y) * kWidth * 3);
        ok = TIFFWriteScanline(tif, row, uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// libpng requires that an error handler does not return. This one jumps back to the setjmp of the
// row function in progress, plain_png_rows or table_png_rows, which then returns false; the
// message is dropped.
void plain_png_error(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

bool plain_png_rows(png_structp png, png_infop info, FILE *fp, bool sixteen)
{
    // Armed before the first call that can fail. The structures and the FILE belong to the caller,
    // so a jump back to here leaves them intact for the caller to release.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, fp);
    // The compression choice comes from the same function that is shared with the settings table's
    // "ours" row, and is made before any data is written, since it governs how the rows are
    // deflated.
    png_set_still_compression(png, sixteen);
    png_set_IHDR(png, info, kWidth, kHeight, sixteen ? 16 : 8, sixteen ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples with the high byte first, while the rows are in little-endian
    // memory order. The swap is a row transformation, so it is set after png_write_info and before
    // the first row.
    if (sixteen)
        png_set_swap(png);
    for (int y = 0; y < kHeight; y++) {
        png_const_bytep row = sixteen ? reinterpret_cast<png_const_bytep>(gel_stretched().data() + size_t(y) * kWidth)
                                      : gel_rgb().data() + size_t(y) * kWidth * 3;
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    return true;
}

bool plain_png(const std::string &path, bool sixteen)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, plain_png_error, nullptr);
    png_infop info = png_create_info_struct(png);
    // Success and a jump out of the rows both come back here as a plain bool, so one path frees
    // the structures and closes the file.
    const bool ok = plain_png_rows(png, info, fp, sixteen);
    png_destroy_write_struct(&png, &info);
    fclose(fp);
    return ok;
}

bool plain_jpeg(const std::string &path)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard error manager ends the process on a fatal error, so a false return from this
    // function means only that the file could not be opened.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, fp);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also set a quality of
    // their own, so the quality of 100 has to come after them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // The library advances next_scanline as it takes rows, so it serves as both loop counter and
    // row index. Adding to it here would skip rows.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(gel_rgb().data() + size_t(cinfo.next_scanline) * kWidth * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    fclose(fp);
    return true;
}

// The whole BMP file as our writer lays it down.
const std::vector<guchar> &bmp_bytes()
{
    static const std::vector<guchar> b = [] {
        // Needs g_dir and i_mask_size already set, which is why main calls this only after both.
        const std::string p = path_for("reference.bmp");
        SaveAsBMP(gel().data(), p.c_str());
        FILE *f = fopen(p.c_str(), "rb");
        // 54 header bytes and three bytes a pixel, 5,760,054 in all. A row is 3600 bytes, a
        // multiple of four, so BMP's row padding adds nothing. A shorter file aborts the run,
        // since the plain write would have nothing valid to copy.
        std::vector<guchar> v(54 + kSamples * 3);
        if (f == nullptr || fread(v.data(), 1, v.size(), f) != v.size())
            abort();
        fclose(f);
        unlink(p.c_str());
        return v;
    }();
    return b;
}

bool plain_bmp(const std::string &path)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return false;
    const bool ok = fwrite(bmp_bytes().data(), 1, bmp_bytes().size(), fp) == bmp_bytes().size();
    // fclose stands first so that it runs even after a short fwrite. It also flushes the buffer,
    // so a write error may show up only here.
    return fclose(fp) == 0 && ok;
}

// The counterpart of run_ours for any callable that takes a path and returns bool, which lets the
// lambdas below fix the bit depth while plain_jpeg and plain_bmp are passed as they are.
template <typename F>
void run_plain(benchmark::State &state, const char *name, F write)
{
    const std::string path = path_for(name);
    for (auto _ : state) {
        if (!write(path))
            state.SkipWithError("write failed");
    }
    report_size(state, path);
}

void BM_Tiff16_Plain(benchmark::State &s) { run_plain(s, "plain16.tiff", [](const std::string &p) { return plain_tiff(p, true); }); }
void BM_Tiff8_Plain(benchmark::State &s) { run_plain(s, "plain8.tiff", [](const std::string &p) { return plain_tiff(p, false); }); }
void BM_Png16_Plain(benchmark::State &s) { run_plain(s, "plain16.png", [](const std::string &p) { return plain_png(p, true); }); }
void BM_Png8_Plain(benchmark::State &s) { run_plain(s, "plain8.png", [](const std::string &p) { return plain_png(p, false); }); }
void BM_Jpeg_Plain(benchmark::State &s) { run_plain(s, "plain.jpeg", plain_jpeg); }
void BM_Bmp_Plain(benchmark::State &s) { run_plain(s, "plain.bmp", plain_bmp); }

// The BMP writer and the plain write of its bytes in turns within each
// iteration, each timed on its own, so a busy spell of the machine falls on
// both alike: each repetition's "ratio" is a figure measured in one run.
void BM_Bmp_Paired(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    getFileBits = 0;
    const std::string ours = path_for("paired.bmp"), plain = path_for("paired-plain.bmp");
    double ours_s = 0, plain_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool plain_ok = plain_bmp(plain);
        // One reading ends the plain write and starts ours, so no time between the two goes
        // uncounted.
        const auto t1 = Clock::now();
        const bool ours_ok = SaveAsBMP(gel().data(), ours.c_str()) != FALSE;
        const auto t2 = Clock::now();
        if (!plain_ok || !ours_ok) {
            state.SkipWithError("write failed");
            break;
        }
        // The sums grow only after both writes succeeded, so they cover the same iterations.
        plain_s += std::chrono::duration<double>(t1 - t0).count();
        const double ours_step = std::chrono::duration<double>(t2 - t1).count();
        ours_s += ours_step;
        // The reported time is our writer's alone; the plain write shows only through the ratio.
        state.SetIterationTime(ours_step);
    }
    // Total over total, so 0.55 s of ours against 0.50 s plain gives 1.1. The guard covers a
    // failure in the first iteration, when both sums are still 0.
    state.counters["ratio"] = plain_s > 0 ? ours_s / plain_s : 0;
}
BENCHMARK(BM_Bmp_Paired)->Unit(benchmark::kMillisecond)->Iterations(200)->Repetitions(3)->UseManualTime();

// Each pair side by side, plain first; the table at the end takes the best
// of the five repetitions of each.
BENCHMARK(BM_Tiff16_Plain)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Tiff16_Ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Tiff8_Plain)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Tiff8_Ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Png16_Plain)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Png16_Ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Png8_Plain)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Png8_Ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Jpeg_Plain)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Jpeg_Ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Bmp_Plain)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_Bmp_Ours)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

// Prints, after the usual table, each writer's time over its plain twin's
// and the file sizes.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // Repetitions also bring in aggregate rows such as mean and median. Those and failed
            // runs are left out, so the figures kept are measured ones.
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            const std::string full = r.benchmark_name();
            // Registered options are appended to the name after a slash, as in
            // BM_Png8_Ours/min_time:0.500. Cutting there gives all repetitions one key; a name
            // without a slash is kept whole.
            const std::string name = full.substr(0, full.find('/'));
            // The best of the repetitions: what the code costs when the
            // machine's other work leaves it alone.
            const double ms = r.GetAdjustedRealTime();
            // The count test must come first: ms_[name] would insert a 0 for a new name, and no
            // time could beat it. The values are in milliseconds because each benchmark here is
            // registered with that unit.
            if (!ms_.count(name) || ms < ms_[name])
                ms_[name] = ms;
            auto size = r.counters.find("file_bytes");
            if (size != r.counters.end())
                bytes_[name] = size->second.value;
        }
        // The base class gets the full list, aggregates and errors included, so the usual table is
        // unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\nwriter           plain ms   ours ms   ratio   plain bytes    our bytes   (target: ratio <= 1.10)\n");
        for (const char *kind : {"Tiff16", "Tiff8", "Png16", "Png8", "Jpeg", "Bmp"}) {
            const std::string plain = std::string("BM_") + kind + "_Plain", ours = std::string("BM_") + kind + "_Ours";
            // A pair is printed only when both halves have a time. With a filter on the command
            // line, or after an error, the row is left out instead of dividing by a missing
            // figure.
            if (!ms_.count(plain) || !ms_.count(ours))
                continue;
            printf("%-14s %10.2f %9.2f %7.3f %13.0f %12.0f\n", kind, ms_[plain], ms_[ours], ms_[ours] / ms_[plain],
                   bytes_[plain], bytes_[ours]);
        }
        printf("files written in %s\n", g_dir.c_str());
    }

private:
    // Both are keyed by the benchmark's name without its options: the best time so far, and the
    // size reported by the latest run.
    std::map<std::string, double> ms_, bytes_;
};

// ---- the compression settings, on several gel pictures ----
//
// Not a Google Benchmark: each setting is written a few times and its best,
// median and worst time printed with the file's size beside the size the
// library's defaults give. The chosen settings' figures also go to
// TAVO_BENCH_RATIOS (bench/run's table).

// A capture as the simulated camera delivers it ("Y12 ", sensor order),
// turned to portrait as the camera engine turns it.
std::vector<guint16> sim_capture(double brightness, uint32_t sequence)
{
    SimFrameFormat f;
    f.pixelformat = V4L2_PIX_FMT_Y12;
    f.width = kSimSensorWidth;
    f.height = kSimSensorHeight;
    // Each 12-bit sample takes two bytes, so the frame can be read below as uint16_t without
    // unpacking.
    f.bytesperline = kSimSensorWidth * 2;
    f.sizeimage = f.bytesperline * kSimSensorHeight;
    // The generator keeps the format between calls, so it must be configured before the frame is
    // generated.
    frame_generator_configure(f);
    std::vector<uint8_t> frame(f.sizeimage);
    frame_generator_generate(frame.data(), brightness, sequence);
    const auto *sensor = reinterpret_cast<const uint16_t *>(frame.data());
    std::vector<guint16> still(kSamples);
    // A quarter turn anticlockwise: sensor column x becomes row kSimSensorWidth - 1 - x, and
    // sensor row y becomes column y. The sensor's top right sample thus lands top left. The result
    // fits only while the sensor is kHeight samples wide and kWidth high.
    for (int y = 0; y < kSimSensorHeight; y++)
        for (int x = 0; x < kSimSensorWidth; x++)
            still[size_t(kSimSensorWidth - 1 - x) * kWidth + y] = sensor[size_t(y) * kSimSensorWidth + x];
    return still;
}

struct PngSetting {
    const char *name;
    int level;    // -1: the library's
    int filters;  // -1: the library's (all, chosen per row)
    int strategy; // -1: the library's
    bool ours;    // png_set_still_compression instead of the three above
};

// The library default must stay first: print_settings_table takes the first size it gets for a
// picture as the base for the others. In the "ours" row the three numbers are not used.
const PngSetting kPngSettings[] = {
    {"library default (6, all filters)", -1, -1, -1, false},
    {"ours", 0, 0, 0, true},
    {"level 1, all filters", 1, -1, -1, false},
    {"level 3, all filters", 3, -1, -1, false},
    {"level 1, no filter", 1, PNG_FILTER_NONE, -1, false},
    {"level 4, sub", 4, PNG_FILTER_SUB, -1, false},
    {"level 4, paeth", 4, PNG_FILTER_PAETH, -1, false},
    {"level 6, sub", 6, PNG_FILTER_SUB, -1, false},
    {"level 6, sub+up", 6, PNG_FILTER_SUB | PNG_FILTER_UP, -1, false},
    {"rle, sub", 6, PNG_FILTER_SUB, Z_RLE, false},
    {"rle, paeth", 6, PNG_FILTER_PAETH, Z_RLE, false},
    {"rle, all filters", 6, -1, Z_RLE, false},
    {"huffman only, up", 6, PNG_FILTER_UP, Z_HUFFMAN_ONLY, false},
};

bool table_png_rows(png_structp png, png_infop info, FILE *fp, const std::vector<guint16> &still, bool sixteen,
                    const PngSetting &set)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, fp);
    if (set.ours) {
        png_set_still_compression(png, sixteen);
    } else {
        // Only values of 0 or more are applied, so -1 leaves the library's own choice untouched.
        if (set.level >= 0)
            png_set_compression_level(png, set.level);
        if (set.filters >= 0)
            png_set_filter(png, PNG_FILTER_TYPE_BASE, set.filters);
        if (set.strategy >= 0)
            png_set_compression_strategy(png, set.strategy);
    }
    png_set_IHDR(png, info, kWidth, kHeight, sixteen ? 16 : 8, sixteen ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (sixteen)
        png_set_swap(png);
    std::vector<guint16> row16(kWidth);
    std::vector<guchar> row8(size_t(kWidth) * 3);
    for (int y = 0; y < kHeight; y++) {
        const guint16 *src = still.data() + size_t(y) * kWidth;
        if (sixteen) {
            // The same shift as in gel_stretched, done a row at a time into one buffer. It can be
            // reused because png_write_row has finished with the row when it returns.
            for (int x = 0; x < kWidth; x++)
                row16[x] = guint16(src[x] << 4);
            png_write_row(png, reinterpret_cast<png_const_bytep>(row16.data()));
        } else {
            // A height of 1 converts just this row.
            conv_MONO16_to_RGB(src, row8.data(), kWidth, 1);
            png_write_row(png, row8.data());
        }
    }
    png_write_end(png, nullptr);
    return true;
}

bool table_png(const std::string &path, const std::vector<guint16> &still, bool sixteen, const PngSetting &set)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, plain_png_error, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = table_png_rows(png, info, fp, still, sixteen, set);
    png_destroy_write_struct(&png, &info);
    // As in plain_bmp, the file is closed whatever happened before, and a failed flush counts as a
    // failed write.
    return fclose(fp) == 0 && ok;
}

bool table_tiff(const std::string &path, const std::vector<guint16> &still, bool sixteen, bool predictor)
{
    TIFF *tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec, so libtiff knows it only once the compression
    // has been set. Moving this above that line would make the tag unknown.
    if (predictor)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, sixteen ? 16 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, sixteen ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, sixteen ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    std::vector<guint16> row16(kWidth);
    std::vector<guchar> row8(size_t(kWidth) * 3);
    bool ok = true;
    for (int y = 0; y < kHeight && ok; y++) {
        const guint16 *src = still.data() + size_t(y) * kWidth;
        if (sixteen) {
            for (int x = 0; x < kWidth; x++)
                row16[x] = guint16(src[x] << 4);
            ok = TIFFWriteScanline(tif, row16.data(), uint32_t(y), 0) >= 0;
        } else {
            conv_MONO16_to_RGB(src, row8.data(), kWidth, 1);
            ok = TIFFWriteScanline(tif, row8.data(), uint32_t(y), 0) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

// Times are in seconds. All zeros stand for a failed write, since time_writes gives up at the
// first failure and returns a default Timed.
struct Timed {
    double min = 0, median = 0, max = 0;
    double bytes = 0;
};

template <typename F>
Timed time_writes(const std::string &path, int runs, F write)
{
    std::vector<double> s;
    for (int i = 0; i < runs; i++) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!write(path))
            return Timed{};
        s.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // Sorting puts the extremes at the ends and the median in the middle: s[1] of three runs. For
    // an even count it is the upper of the two middle ones. runs must be at least 1, as front and
    // back need an element.
    std::sort(s.begin(), s.end());
    Timed t{s.front(), s[s.size() / 2], s.back(), 0};
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        t.bytes = double(st.st_size);
    return t;
}

void print_settings_table()
{
    const int runs = 3;
    // The three pictures are made here, before any timing. With 13 settings, two depths and three
    // runs each, the PNG part makes 234 writes and the TIFF part 36.
    const struct {
        const char *name;
        std::vector<guint16> still;
    } pictures[] = {
        {"simulated camera, reference exposure", sim_capture(1.0, 7)},
        {"simulated camera, three times the exposure", sim_capture(3.0, 9)},
        {"synthetic gel", gel()},
    };
    // Opened for appending, so rows already in the file are kept. Without the variable, or if the
    // file can't be opened, the pointer stays null and only the printed table is made.
    FILE *ratios = nullptr;
    if (const char *p = getenv("TAVO_BENCH_RATIOS"))
        ratios = fopen(p, "a");
    const std::string png_path = path_for("settings.png"), tiff_path = path_for("settings.tiff");
    printf("\nPNG compression settings, 1200 x 1600, %d writes each (s: min / median / max)\n", runs);
    for (int sixteen : {1, 0}) {
        for (const auto &pic : pictures) {
            printf("%d bit, %s\n", sixteen ? 16 : 8, pic.name);
            // Starts afresh for each picture and depth, so a size is compared only with the
            // default's file of the same pixels. A file of 2,100,000 bytes against 2,000,000 gives
            // 1.050.
            double default_bytes = 0;
            for (const PngSetting &set : kPngSettings) {
                const Timed t = time_writes(png_path, runs, [&](const std::string &p) {
                    return table_png(p, pic.still, sixteen != 0, set);
                });
                if (default_bytes == 0)
                    default_bytes = t.bytes;
                const double rel = default_bytes > 0 ? t.bytes / default_bytes : 0;
                printf("  %-34s %6.3f %6.3f %6.3f s %9.0f bytes %6.3f of the default's\n", set.name, t.min,
                       t.median, t.max, t.bytes, rel);
                // Each row is tab-separated: the bench, what was measured, the target, then one
                // figure or min, median and max. At 8 bits the time has an empty target field,
                // which keeps the columns in place.
                if (set.ours && ratios != nullptr) {
                    fprintf(ratios, "writers_bench\tPNG %d bit, %s: file / the library default's\t<= 1.05\t%.3f\n",
                            sixteen ? 16 : 8, pic.name, rel);
                    fprintf(ratios, "writers_bench\tPNG %d bit, %s: compression alone, seconds\t%s\t%.3f\t%.3f\t%.3f\n",
                            sixteen ? 16 : 8, pic.name, sixteen ? "<= 0.25" : "", t.min, t.median, t.max);
                }
            }
        }
    }
    printf("\nTIFF LZW without and with the horizontal predictor (reported only)\n");
    for (int sixteen : {1, 0}) {
        for (const auto &pic : pictures) {
            for (bool predictor : {false, true}) {
                const Timed t = time_writes(tiff_path, runs, [&](const std::string &p) {
                    return table_tiff(p, pic.still, sixteen != 0, predictor);
                });
                printf("  %2d bit, %-44s %-14s %6.3f %6.3f %6.3f s %9.0f bytes\n", sixteen ? 16 : 8, pic.name,
                       predictor ? "predictor 2" : "no predictor", t.min, t.median, t.max, t.bytes);
            }
        }
    }
    if (ratios != nullptr)
        fclose(ratios);
    // Each setting wrote over the same two files, so these are all the table leaves behind.
    unlink(png_path.c_str());
    unlink(tiff_path.c_str());
}

std::string choose_dir()
{
    std::string base;
    // A directory named in the environment is taken without a trial; if it can't be used, mkdtemp
    // below fails and the program ends with the reason on stderr.
    if (const char *d = getenv("TAVO_WRITERS_BENCH_DIR"))
        base = d;
    else if (access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    else
        base = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string tmpl = base + "/tavo-writers-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so tmpl holds the real name afterwards. A new
    // directory for each run keeps two runs from writing over each other's files.
    if (mkdtemp(tmpl.data()) == nullptr) {
        perror(tmpl.c_str());
        exit(1);
    }
    return tmpl;
}

} // namespace

int main(int argc, char **argv)
{
    // Plain and ours take turns, repetition by repetition, so a busy spell
    // of the machine does not land on one side only.
    std::vector<char *> args(argv, argv + argc);
    // Placed right after the program's name, so the same flag given on the command line is read
    // later and wins. The string must outlive Initialize, because args holds only a pointer into
    // it.
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    g_dir = choose_dir();
    i_mask_size = 100.0; // the whole 1600 rows
    // Silence libtiff's warnings on stderr in the timed loops.
    TIFFSetWarningHandler(nullptr);
    // Filling the caches now keeps their cost out of whichever benchmark would have asked first.
    // bmp_bytes also runs our BMP writer, so it has to follow g_dir and i_mask_size.
    gel();
    gel_stretched();
    gel_rgb();
    bmp_bytes();
    RatioReporter reporter;
    // The reporter's Finalize prints the ratio table before this returns, so the settings table
    // comes after it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    print_settings_table();
    const std::string cmd = "rm -rf '" + g_dir + "'";
    // The exit status tells whether the directory was removed. Failed benchmarks show in the
    // printed table, not here.
    return system(cmd.c_str()) == 0 ? 0 : 1;
}

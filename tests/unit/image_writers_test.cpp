// The four image writers, checked with readers that are not ours: libtiff's
// tiffdump, pngcheck, Python's PIL from Debian, and a byte-level look at the
// BMP and JPEG streams.
//
// GoogleTest comes first: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include "saving/image_writers.h"

#include "camera/camera.h"
#include "platform/system_commands.h"
#include "shell/flags.h"
#include "tests/support/temp_root.h"
#include "tests/support/tmpfs.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <png.h>

namespace {

constexpr int kWidth = 1200;

// Debian's interpreter: the PIL module comes with it, not with whatever
// python3 is first on the path.
const char *const kPython = "/usr/bin/python3";

// Reads an image with PIL and writes its pixels raw (PIL's own layout for
// the mode) to the output file; prints the mode, the size and, for a JPEG,
// the kind of frame and the quantisation tables' largest entry.
// "pngraw" instead undoes the PNG row filters itself for the first N rows
// and writes the stored bytes, to show the byte order on disk.
const char *const kReaderScript = R"PY(
import sys, struct, zlib
kind, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
if kind == "pil":
    from PIL import Image
    im = Image.open(src)
    im.load()
    extra = ""
    if im.format == "JPEG":
        q = max(max(t) for t in im.quantization.values())
        extra = " progressive=%d layers=%d qmax=%d" % (int(bool(im.info.get("progressive"))), im.layers, q)
    print("%s %s %d %d%s" % (im.format, im.mode, im.size[0], im.size[1], extra))
    open(dst, "wb").write(im.tobytes())
else:
    rows = int(sys.argv[4])
    data = open(src, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        n = struct.unpack(">I", data[pos:pos + 4])[0]
        t, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if t == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif t == b"IDAT":
            idat += body
    w, h, depth, ctype = ihdr[:4]
    bpp = {0: 1, 2: 3}[ctype] * depth // 8
    stride = w * bpp
    raw = zlib.decompress(idat)
    out, prev, i = bytearray(), bytearray(stride), 0
    for y in range(min(rows, h)):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pr) & 255
        out += line
        prev = line
    print("PNG %d %d %d %d" % (w, h, depth, ctype))
    open(dst, "wb").write(out)
)PY";

struct Output {
    int status = -1;
    std::string out;
};

Output run(const std::vector<std::string> &argv)
{
    Output o;
    o.status = run_program_output(argv, &o.out, ProgramErrors::shown);
    if (o.status < 0)
        ADD_FAILURE() << "cannot run " << argv[0] << " to its end";
    return o;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Names in a folder, "." and ".." left out: a failed write must not leave
// its unfinished file behind under any name.
std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
    }
    return names;
}

// A still of 1200 x rows with every 12-bit value somewhere, the values the
// conversions are specified by at the start of the top row, and a different
// value on every row so a flipped or shifted image cannot pass.
std::vector<guint16> make_still(int rows)
{
    std::vector<guint16> s(size_t(kWidth) * rows);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < kWidth; x++)
            s[size_t(y) * kWidth + x] = guint16((x * 7 + y * 13) % 4096);
    const guint16 head[] = {4095, 1, 15, 16, 0, 4080, 2048};
    std::copy(std::begin(head), std::end(head), s.begin());
    return s;
}

// Noise over the whole 12-bit range: no format compresses it much, so a
// file of it is larger than a small disk.
std::vector<guint16> make_noise_still(int rows)
{
    std::vector<guint16> s(size_t(kWidth) * rows);
    guint32 state = 12345;
    for (guint16 &v : s) {
        state = state * 1664525u + 1013904223u;
        v = guint16(state >> 20);
    }
    return s;
}

// A smooth picture for the lossy format: gel-like lanes on a glow.
std::vector<guint16> make_smooth_still(int rows)
{
    std::vector<guint16> s(size_t(kWidth) * rows);
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < kWidth; x++)
            s[size_t(y) * kWidth + x] = guint16(400 + (x * 3000 / kWidth) + (y * 600 / rows));
    return s;
}

// A gel as a camera sees it: bands in lanes on a glow, and read noise of a
// few steps on every sample (what decides how well a picture compresses).
std::vector<guint16> make_noisy_gel(int rows)
{
    std::vector<guint16> s(size_t(kWidth) * rows);
    guint32 state = 777;
    for (int y = 0; y < rows; y++) {
        for (int x = 0; x < kWidth; x++) {
            int v = 200 + 150 * (kWidth / 2 - std::abs(x - kWidth / 2)) / kWidth;
            const int lane = x / 100, in_lane = x % 100;
            if (in_lane > 10 && in_lane < 90) {
                const int d = (y + lane * 37) % 90 - 45;
                if (std::abs(d) < 6)
                    v += (2500 - lane * 150) * (6 - std::abs(d)) / 6;
            }
            state = state * 1664525u + 1013904223u;
            v += int(state >> 28) - 8;
            s[size_t(y) * kWidth + x] = guint16(std::clamp(v, 0, 4095));
        }
    }
    return s;
}

// The same pixels through libpng with its defaults, as the writer's were
// before their compression was chosen: the yardstick of the file's size.
bool write_png_with_library_defaults(const std::string &path, const std::vector<guint16> &still, int rows,
                                     bool sixteen)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (fp == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, fp);
        png_set_IHDR(png, info, kWidth, png_uint_32(rows), sixteen ? 16 : 8,
                     sixteen ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<guchar> row(size_t(kWidth) * 3);
        for (int y = 0; y < rows; y++) {
            const guint16 *src = still.data() + size_t(y) * kWidth;
            for (int x = 0; x < kWidth; x++) {
                if (sixteen) {
                    const guint16 v = guint16(src[x] << 4);
                    row[2 * x] = guchar(v >> 8);
                    row[2 * x + 1] = guchar(v & 0xff);
                } else {
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = guchar(std::min(src[x] >> 4, 255));
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return fclose(fp) == 0 && ok;
}

off_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

typedef gboolean (*Writer)(const guint16 *, const char *);

struct WriterKind {
    const char *name;
    Writer write;
    int bits; // getFileBits
    const char *ext;
};

const WriterKind kAllWriters[] = {
    {"tiff 16 bit", SaveAsTIFF, 1, "tiff"}, {"tiff 8 bit", SaveAsTIFF, 0, "tiff"},
    {"png 16 bit", SaveAsPNG, 1, "png"},    {"png 8 bit", SaveAsPNG, 0, "png"},
    {"jpeg", SaveAsJPEG, 0, "jpeg"},        {"bmp", SaveAsBMP, 0, "bmp"},
};

class ImageWriters : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_mask_ = i_mask_size;
        saved_width_ = g_nImgSizeY;
        saved_bits_ = getFileBits;
        out_ = root_.dir() + "/out";
        ASSERT_EQ(mkdir(out_.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        i_mask_size = saved_mask_;
        g_nImgSizeY = saved_width_;
        getFileBits = saved_bits_;
    }

    // Band rows: 800 at 50 %, 1600 at 100 %.
    static void set_rows(int rows) { i_mask_size = rows / 16.0; }

    // Writes the still and checks that the writer left it as it was.
    gboolean write(const WriterKind &w, const std::vector<guint16> &still, const std::string &path)
    {
        getFileBits = w.bits;
        const std::vector<guint16> before = still;
        const gboolean ok = w.write(still.data(), path.c_str());
        EXPECT_TRUE(still == before) << w.name << " changed the still";
        return ok;
    }

    // Reads the file with PIL: the reader's summary line and the pixels.
    std::string pil_read(const std::string &path, std::string *pixels)
    {
        const std::string dump = root_.dir() + "/pixels.raw";
        Output o = run({kPython, "-c", kReaderScript, "pil", path, dump});
        EXPECT_EQ(o.status, 0) << "PIL could not read " << path;
        *pixels = slurp(dump);
        unlink(dump.c_str());
        return o.out;
    }

    // tiffdump's tags of the first directory: number -> (count, values).
    std::map<int, std::pair<int, std::string>> tiff_tags(const std::string &path)
    {
        Output o = run({"tiffdump", path});
        EXPECT_EQ(o.status, 0) << o.out;
        std::map<int, std::pair<int, std::string>> tags;
        // "ImageWidth (256) SHORT (3) 1<1200>"
        std::istringstream in(o.out);
        std::string l;
        while (std::getline(in, l)) {
            int tag = 0, count = 0;
            const std::string::size_type open = l.find('<'), close = l.rfind('>');
            if (open == std::string::npos || close == std::string::npos || close < open ||
                sscanf(l.c_str(), "%*s (%d) %*s (%*d) %d<", &tag, &count) != 2)
                continue;
            tags[tag] = {count, l.substr(open + 1, close - open - 1)};
        }
        return tags;
    }

    TempRoot root_;
    std::string out_;
    double saved_mask_ = 50.0;
    int saved_width_ = 1200;
    int saved_bits_ = 0;
};

TEST(Conversions, SampleTable)
{
    struct Case {
        guint16 sample;
        guchar rgb;       // conv_MONO16_to_RGB
        guint16 stretched; // stretch_contrast
    };
    const Case cases[] = {
        {0, 0, 0}, {1, 0, 16}, {15, 0, 240}, {16, 1, 256}, {2048, 128, 32768}, {4080, 255, 65280}, {4095, 255, 65520},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sample);
        guchar rgb[4] = {7, 7, 7, 0xAA};
        conv_MONO16_to_RGB(&c.sample, rgb, 1, 1);
        EXPECT_EQ(rgb[0], c.rgb);
        EXPECT_EQ(rgb[1], c.rgb);
        EXPECT_EQ(rgb[2], c.rgb);
        EXPECT_EQ(rgb[3], 0xAA) << "wrote past three bytes";
        guint16 v = c.sample;
        stretch_contrast(1, &v);
        EXPECT_EQ(v, c.stretched);
    }
    // A width x height block is converted whole, in order.
    const guint16 block[6] = {16, 32, 48, 64, 80, 4095};
    guchar out[18];
    conv_MONO16_to_RGB(block, out, 3, 2);
    const guchar expect[18] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 255, 255, 255};
    EXPECT_EQ(memcmp(out, expect, sizeof out), 0);
}

TEST(Conversions, FastFormMatchesPlainTwin)
{
    // Every length around the 16-sample blocks, at odd and even starts, with
    // values over the whole 16-bit range.
    std::vector<guint16> src(200);
    guint32 state = 7;
    for (guint16 &v : src) {
        state = state * 1664525u + 1013904223u;
        v = guint16(state >> 16);
    }
    src[3] = 4095;
    src[4] = 4096;
    src[5] = 65535;
    for (int start : {0, 1}) {
        for (int n = 0; n <= 70; n++) {
            SCOPED_TRACE("start " + std::to_string(start) + ", " + std::to_string(n) + " samples");
            std::vector<guchar> fast(3 * 70 + 16, 0xAA), plain(3 * 70 + 16, 0xAA);
            conv_MONO16_to_RGB(src.data() + start, fast.data(), n, 1);
            conv_MONO16_to_RGB_plain(src.data() + start, plain.data(), n, 1);
            EXPECT_TRUE(fast == plain);
            for (size_t i = size_t(3 * n); i < fast.size(); i++)
                ASSERT_EQ(fast[i], 0xAA) << "wrote past the end at " << i;
            for (int i = 0; i < n; i++)
                ASSERT_EQ(plain[3 * i], std::min(src[start + i] >> 4, 255)) << i;
        }
    }
}

TEST_F(ImageWriters, TiffTagsAndSamplesOfBothDepths)
{
    set_rows(800);
    const std::vector<guint16> still = make_still(800);
    struct Case {
        int bits;
        std::map<int, std::string> tags; // the whole tag set, value by value
    };
    const Case cases[] = {
        {1, {{256, "1200"}, {257, "800"}, {258, "16"}, {259, "5"}, {262, "1"}, {277, "1"}, {278, "800"},
             {282, "96"}, {283, "96"}, {284, "1"}, {296, "2"}}},
        {0, {{256, "1200"}, {257, "800"}, {258, "8 8 8"}, {259, "5"}, {262, "2"}, {277, "3"}, {278, "800"},
             {282, "96"}, {283, "96"}, {284, "1"}, {296, "2"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bits ? "16 bit" : "8 bit");
        const std::string path = out_ + "/still.tiff";
        ASSERT_TRUE(write({"tiff", SaveAsTIFF, c.bits, "tiff"}, still, path));

        std::map<int, std::pair<int, std::string>> tags = tiff_tags(path);
        // One strip: one offset and one byte count.
        ASSERT_EQ(tags.count(273), 1u);
        ASSERT_EQ(tags.count(279), 1u);
        EXPECT_EQ(tags[273].first, 1);
        EXPECT_EQ(tags[279].first, 1);
        tags.erase(273);
        tags.erase(279);
        std::map<int, std::string> values;
        for (const auto &t : tags)
            values[t.first] = t.second.second;
        EXPECT_EQ(values, c.tags);

        std::string pixels;
        const std::string summary = pil_read(path, &pixels);
        if (c.bits == 1) {
            EXPECT_EQ(summary, "TIFF I;16 1200 800\n");
            ASSERT_EQ(pixels.size(), still.size() * 2);
            const auto *p = reinterpret_cast<const guint16 *>(pixels.data());
            EXPECT_EQ(p[0], 65520); // 4095
            EXPECT_EQ(p[1], 16);    // 1
            size_t wrong = 0;
            for (size_t i = 0; i < still.size(); i++)
                wrong += p[i] != guint16(still[i] << 4);
            EXPECT_EQ(wrong, 0u);
        } else {
            EXPECT_EQ(summary, "TIFF RGB 1200 800\n");
            ASSERT_EQ(pixels.size(), still.size() * 3);
            const auto *p = reinterpret_cast<const guchar *>(pixels.data());
            const guchar head[] = {255, 255, 255, 0, 0, 0, 0, 0, 0, 1, 1, 1}; // 4095, 1, 15, 16
            EXPECT_EQ(memcmp(p, head, sizeof head), 0);
            size_t wrong = 0;
            for (size_t i = 0; i < still.size(); i++)
                for (int k = 0; k < 3; k++)
                    wrong += p[i * 3 + k] != guchar(still[i] >> 4);
            EXPECT_EQ(wrong, 0u);
        }
        EXPECT_EQ(folder_entries(out_), std::vector<std::string>{"still.tiff"});
    }
}

TEST_F(ImageWriters, PngBothDepths)
{
    set_rows(800);
    const std::vector<guint16> still = make_still(800);
    for (int bits : {1, 0}) {
        SCOPED_TRACE(bits ? "16 bit" : "8 bit");
        const std::string path = out_ + "/still.png";
        ASSERT_TRUE(write({"png", SaveAsPNG, bits, "png"}, still, path));

        Output check = run({"pngcheck", "-v", path});
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_NE(check.out.find(bits ? "1200 x 800 image, 16-bit grayscale, non-interlaced"
                                      : "1200 x 800 image, 24-bit RGB, non-interlaced"),
                  std::string::npos)
            << check.out;

        // The stored bytes of the top row, filters undone by hand.
        const std::string raw_path = root_.dir() + "/row.raw";
        Output raw = run({kPython, "-c", kReaderScript, "pngraw", path, raw_path, "1"});
        EXPECT_EQ(raw.out, bits ? "PNG 1200 800 16 0\n" : "PNG 1200 800 8 2\n");
        const std::string row = slurp(raw_path);
        if (bits) {
            ASSERT_EQ(row.size(), 2400u);
            const unsigned char head[] = {0xFF, 0xF0, 0x00, 0x10, 0x00, 0xF0, 0x01, 0x00}; // 4095, 1, 15, 16
            EXPECT_EQ(memcmp(row.data(), head, sizeof head), 0);
        } else {
            ASSERT_EQ(row.size(), 3600u);
            const unsigned char head[] = {255, 255, 255, 0, 0, 0, 0, 0, 0, 1, 1, 1};
            EXPECT_EQ(memcmp(row.data(), head, sizeof head), 0);
        }

        std::string pixels;
        const std::string summary = pil_read(path, &pixels);
        size_t wrong = 0;
        if (bits) {
            // PIL widens 16-bit grey to 32-bit integers.
            EXPECT_EQ(summary, "PNG I 1200 800\n");
            ASSERT_EQ(pixels.size(), still.size() * 4);
            const auto *p = reinterpret_cast<const gint32 *>(pixels.data());
            for (size_t i = 0; i < still.size(); i++)
                wrong += p[i] != gint32(still[i]) << 4;
        } else {
            EXPECT_EQ(summary, "PNG RGB 1200 800\n");
            ASSERT_EQ(pixels.size(), still.size() * 3);
            for (size_t i = 0; i < still.size(); i++)
                for (int k = 0; k < 3; k++)
                    wrong += guchar(pixels[i * 3 + k]) != guchar(still[i] >> 4);
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(folder_entries(out_), std::vector<std::string>{"still.png"});
    }
}

// The writer compresses for speed; on a gel its file may not grow by more
// than a twentieth over what the library's defaults give.
TEST_F(ImageWriters, PngOfAGelWithinAFewPercentOfTheLibraryDefaultsSize)
{
    set_rows(800);
    const std::vector<guint16> still = make_noisy_gel(800);
    for (int bits : {1, 0}) {
        SCOPED_TRACE(bits ? "16 bit" : "8 bit");
        const std::string ours = out_ + "/still.png", yardstick = root_.dir() + "/defaults.png";
        ASSERT_TRUE(write({"png", SaveAsPNG, bits, "png"}, still, ours));
        ASSERT_TRUE(write_png_with_library_defaults(yardstick, still, 800, bits == 1));
        const off_t our_size = file_size(ours), default_size = file_size(yardstick);
        ASSERT_GT(default_size, 0);
        EXPECT_LE(double(our_size), double(default_size) * 1.05) << our_size << " against " << default_size;
    }
}

TEST_F(ImageWriters, BmpLengthHeadersAndBottomUpRows)
{
    set_rows(1600);
    const std::vector<guint16> still = make_still(1600);
    const std::string path = out_ + "/still.bmp";
    ASSERT_TRUE(write(kAllWriters[5], still, path));

    const std::string file = slurp(path);
    ASSERT_EQ(file.size(), 5760054u);
    auto u16 = [&](size_t off) { return unsigned(guchar(file[off])) | unsigned(guchar(file[off + 1])) << 8; };
    auto u32 = [&](size_t off) { return u16(off) | u16(off + 2) << 16; };
    const struct {
        const char *field;
        size_t offset;
        int width;
        unsigned value;
    } fields[] = {
        {"bfType", 0, 2, 0x4D42},       {"bfSize", 2, 4, 5760054},     {"bfReserved1", 6, 2, 0},
        {"bfReserved2", 8, 2, 0},       {"bfOffBits", 10, 4, 54},      {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, 1200},       {"biHeight", 22, 4, 1600},     {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, 24},      {"biCompression", 30, 4, 0},   {"biSizeImage", 34, 4, 5760000},
        {"biXPelsPerMeter", 38, 4, 3800}, {"biYPelsPerMeter", 42, 4, 3800}, {"biClrUsed", 46, 4, 0},
        {"biClrImportant", 50, 4, 0},
    };
    for (const auto &f : fields)
        EXPECT_EQ(f.width == 2 ? u16(f.offset) : u32(f.offset), f.value) << f.field;
    EXPECT_EQ(file.compare(0, 2, "BM"), 0);

    // File row r holds image row 1599 - r.
    size_t wrong = 0;
    for (int r = 0; r < 1600; r++) {
        const int y = 1599 - r;
        for (int x = 0; x < kWidth; x++)
            for (int k = 0; k < 3; k++)
                wrong += guchar(file[54 + size_t(r) * 3600 + x * 3 + k]) != guchar(still[size_t(y) * kWidth + x] >> 4);
    }
    EXPECT_EQ(wrong, 0u);

    // A reader of its own puts the top row on top.
    std::string pixels;
    EXPECT_EQ(pil_read(path, &pixels), "BMP RGB 1200 1600\n");
    ASSERT_EQ(pixels.size(), 5760000u);
    const unsigned char head[] = {255, 255, 255, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    EXPECT_EQ(memcmp(pixels.data(), head, sizeof head), 0);
}

TEST_F(ImageWriters, JpegBaselineQuality100ThreeComponents)
{
    set_rows(800);
    const std::vector<guint16> still = make_smooth_still(800);
    const std::string path = out_ + "/still.jpeg";
    ASSERT_TRUE(write(kAllWriters[4], still, path));

    // Walk the markers up to the start of the scan.
    const std::string f = slurp(path);
    ASSERT_GE(f.size(), 4u);
    ASSERT_EQ(guchar(f[0]), 0xFF);
    ASSERT_EQ(guchar(f[1]), 0xD8);
    std::vector<int> frames;
    int components = -1, dqt_max = 0, dqt_tables = 0;
    size_t pos = 2;
    while (pos + 4 <= f.size() && guchar(f[pos]) == 0xFF) {
        const int marker = guchar(f[pos + 1]);
        const size_t len = size_t(guchar(f[pos + 2])) << 8 | guchar(f[pos + 3]);
        const size_t body = pos + 4;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            frames.push_back(marker);
            components = guchar(f[body + 5]);
        } else if (marker == 0xDB) {
            for (size_t t = body; t < pos + 2 + len;) {
                const bool wide = (guchar(f[t]) >> 4) != 0;
                for (int i = 0; i < 64; i++) {
                    const int q = wide ? (guchar(f[t + 1 + 2 * i]) << 8 | guchar(f[t + 2 + 2 * i]))
                                       : guchar(f[t + 1 + i]);
                    dqt_max = std::max(dqt_max, q);
                }
                t += 1 + (wide ? 128 : 64);
                dqt_tables++;
            }
        } else if (marker == 0xDA) {
            break;
        }
        pos += 2 + len;
    }
    EXPECT_EQ(frames, std::vector<int>{0xC0}) << "baseline DCT is SOF0 and only SOF0";
    EXPECT_EQ(components, 3);
    EXPECT_GE(dqt_tables, 1);
    EXPECT_EQ(dqt_max, 1) << "quality 100 makes every quantisation step 1";

    std::string pixels;
    EXPECT_EQ(pil_read(path, &pixels), "JPEG RGB 1200 800 progressive=0 layers=3 qmax=1\n");
    ASSERT_EQ(pixels.size(), still.size() * 3);
    int worst = 0;
    for (size_t i = 0; i < still.size(); i++)
        for (int k = 0; k < 3; k++)
            worst = std::max(worst, std::abs(int(guchar(pixels[i * 3 + k])) - int(still[i] >> 4)));
    EXPECT_LE(worst, 2) << "a smooth grey picture at quality 100 comes back within 2 levels";
}

TEST_F(ImageWriters, OverwritesAnExistingFileWhole)
{
    set_rows(800);
    const std::vector<guint16> still = make_still(800);
    for (const WriterKind &w : kAllWriters) {
        SCOPED_TRACE(w.name);
        const std::string path = out_ + "/again." + w.ext;
        // Longer than any of the images, so a write in place would leave a tail.
        std::ofstream(path, std::ios::binary) << std::string(8 << 20, 'x');
        ASSERT_TRUE(write(w, still, path));
        const std::string first = slurp(path);
        ASSERT_TRUE(write(w, still, path));
        EXPECT_LT(first.size(), size_t(8 << 20));
        EXPECT_TRUE(slurp(path) == first);
        EXPECT_NE(first.substr(0, 8), std::string(8, 'x'));
        unlink(path.c_str());
        EXPECT_TRUE(folder_entries(out_).empty());
    }
}

// A folder the writers may not create files in. Permission bits do not stop
// root, so as root the folder is a read-only tmpfs; where root may not mount,
// the write runs in a child that has dropped to an ordinary user, against a
// folder of mode 0555. As any other user the mode alone does it.
class ReadOnlyFolder {
public:
    ReadOnlyFolder(const std::string &root, const std::string &dir) : dir_(dir)
    {
        mkdir(dir.c_str(), 0755);
        if (geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
            mounted_ = true;
            return;
        }
        chmod(dir.c_str(), 0555);
        if (geteuid() == 0) {
            // The ordinary user must reach the folder for the test to be about
            // the folder itself.
            as_nobody_ = true;
            chmod(root.c_str(), 0755);
            chmod((root + "/out").c_str(), 0755);
        }
    }
    ~ReadOnlyFolder()
    {
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
        else
            chmod(dir_.c_str(), 0755);
    }

    // The writer's result for a file in the folder.
    gboolean write(Writer writer, const guint16 *still, const std::string &path) const
    {
        if (!as_nobody_)
            return writer(still, path.c_str());
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            _exit(writer(still, path.c_str()) ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the child could not drop to an ordinary user";
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    }

private:
    std::string dir_;
    bool mounted_ = false;
    bool as_nobody_ = false;
};

TEST_F(ImageWriters, UncreatableFileReturnsFalseAndLeavesNothing)
{
    set_rows(800);
    const std::vector<guint16> still = make_still(800);
    // A plain file where a folder should be: ENOTDIR for everyone, root too.
    std::ofstream(out_ + "/notafolder") << "x";
    ReadOnlyFolder read_only(root_.dir(), out_ + "/readonly");

    struct Place {
        const char *name;
        std::string dir;
        bool read_only;
    };
    const Place places[] = {
        {"missing folder", out_ + "/missing", false},
        {"a file in place of the folder", out_ + "/notafolder", false},
        {"read-only folder", out_ + "/readonly", true},
    };
    for (const Place &p : places) {
        for (const WriterKind &w : kAllWriters) {
            SCOPED_TRACE(std::string(p.name) + ", " + w.name);
            const std::string path = p.dir + "/still." + w.ext;
            getFileBits = w.bits;
            const std::vector<guint16> before = still;
            EXPECT_FALSE(p.read_only ? read_only.write(w.write, still.data(), path) : w.write(still.data(), path.c_str()));
            EXPECT_TRUE(still == before);
            EXPECT_FALSE(exists(path));
        }
    }
    EXPECT_TRUE(folder_entries(out_ + "/readonly").empty());
    EXPECT_EQ(slurp(out_ + "/notafolder"), "x");
}

TEST_F(ImageWriters, LibraryErrorsReturnFalseWithoutEndingTheProcess)
{
    // A width of 0 is refused inside libpng (IHDR) and libjpeg (empty
    // image): both raise their errors, which must come back to the writer.
    set_rows(800);
    const std::vector<guint16> still = make_still(800);
    g_nImgSizeY = 0;
    const WriterKind cases[] = {kAllWriters[2], kAllWriters[3], kAllWriters[4]};
    for (const WriterKind &w : cases) {
        SCOPED_TRACE(w.name);
        const std::string path = out_ + "/broken." + w.ext;
        EXPECT_FALSE(write(w, still, path));
        EXPECT_FALSE(exists(path));
        EXPECT_TRUE(folder_entries(out_).empty());
    }
    // And the writers work again straight after.
    g_nImgSizeY = kWidth;
    for (const WriterKind &w : cases) {
        SCOPED_TRACE(w.name);
        const std::string path = out_ + "/fine." + w.ext;
        EXPECT_TRUE(write(w, still, path));
        EXPECT_TRUE(exists(path));
        unlink(path.c_str());
    }
}

TEST_F(ImageWriters, FullDiskLeavesNoPartialFileAndKeepsTheOldOne)
{
    Tmpfs small(out_ + "/small", "1m");
    if (!small.mounted())
        GTEST_SKIP() << small.why();
    const std::string dir = out_ + "/small";
    set_rows(1600);
    const std::vector<guint16> still = make_noise_still(1600);
    for (const WriterKind &w : kAllWriters) {
        SCOPED_TRACE(w.name);
        // Every one of these is larger than the megabyte of the disk.
        const std::string path = dir + "/full." + w.ext;
        EXPECT_FALSE(write(w, still, path));
        EXPECT_FALSE(exists(path));
        EXPECT_TRUE(folder_entries(dir).empty());

        // A file of the same name that was there before stays as it was.
        std::ofstream(path) << "earlier picture";
        EXPECT_FALSE(write(w, still, path));
        EXPECT_TRUE(slurp(path) == "earlier picture");
        EXPECT_EQ(folder_entries(dir), std::vector<std::string>{std::string("full.") + w.ext});
        unlink(path.c_str());
    }
}

// Makes every write past `bytes` of a file fail (EFBIG), as a disk that
// fills up at that point would; works for any user.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    sighandler_t old_handler_;
};

TEST_F(ImageWriters, WriteFailingAtAnyPointLeavesNoPartialFile)
{
    set_rows(800);
    const std::vector<guint16> still = make_still(800);
    for (const WriterKind &w : kAllWriters) {
        const std::string path = out_ + "/cut." + w.ext;
        ASSERT_TRUE(write(w, still, path)) << w.name;
        const size_t whole = slurp(path).size();
        unlink(path.c_str());
        // In the header, in the middle of the pixels, and one byte short of
        // the end, where only the last flush or the trailer can fail.
        for (size_t limit : {size_t(10), whole / 2, whole - 1}) {
            SCOPED_TRACE(std::string(w.name) + ", fails after " + std::to_string(limit) + " of " +
                         std::to_string(whole) + " bytes");
            gboolean ok;
            {
                FileSizeLimit cut(limit);
                ok = write(w, still, path);
            }
            EXPECT_FALSE(ok);
            EXPECT_FALSE(exists(path));
            EXPECT_TRUE(folder_entries(out_).empty());
        }
    }
}

} // namespace

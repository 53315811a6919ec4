// The files the editor opens and those it refuses, without a display (so
// they run in the sanitizer build too): files of several pictures of every
// type the chooser offers, the type told by the contents and not the name,
// damaged files, and images beyond the library's limits.
#include "editor/loaded_image.h"
#include "editor/magick_limits.h"
#include "platform/paths.h"
#include "platform/system_commands.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <magick/MagickCore.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

class MagickEnvironment : public ::testing::Environment {
public:
    void SetUp() override { MagickCoreGenesis("editor_images_test", MagickFalse); }
    void TearDown() override { MagickCoreTerminus(); }
};
[[maybe_unused]] const auto *const kMagick = ::testing::AddGlobalTestEnvironment(new MagickEnvironment);

// Frame k of a grey picture: each frame its own pattern, so the one the
// editor keeps can be told.
unsigned frame_sample(int x, int y, int k) { return unsigned(x * 7 + y * 31 + k * 101) % 256u; }

// Writes frames grey pictures into one file of the type PIL takes from
// the name (every frame kept: TIFF pages, GIF and animated PNG frames),
// named by the given PIL format whatever the name.
bool make_frames(const std::string &path, const char *pil_format, int w, int h, int frames)
{
    static const char kScript[] = R"PY(
import sys
from PIL import Image
path, fmt, w, h, n = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
ims = []
for k in range(n):
    im = Image.new("L", (w, h))
    im.putdata([(x * 7 + y * 31 + k * 101) % 256 for y in range(h) for x in range(w)])
    ims.append(im)
if n > 1:
    ims[0].save(path, format=fmt, save_all=True, append_images=ims[1:])
else:
    ims[0].save(path, format=fmt)
)PY";
    return run_program({"/usr/bin/python3", "-c", kScript, path, pil_format, std::to_string(w), std::to_string(h),
                        std::to_string(frames)}) == 0;
}

std::string bytes_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put_be32(std::string &s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(char((v >> shift) & 0xff));
}

void put_chunk(std::string &png, const char *type, const std::string &data)
{
    put_be32(png, uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    put_be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()))));
}

// A PNG claiming w x h grey pixels that holds only its first row: a few
// bytes on the disk that would ask for all the pixels' memory.
std::string png_first_row_only(uint32_t w, uint32_t h)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey, no interlace
    put_chunk(png, "IHDR", ihdr);
    const std::string row(size_t(w) + 1, '\0'); // filter byte, then the samples
    std::string packed(compressBound(uLong(row.size())), '\0');
    uLongf packed_size = uLongf(packed.size());
    compress(reinterpret_cast<Bytef *>(&packed[0]), &packed_size, reinterpret_cast<const Bytef *>(row.data()),
             uLong(row.size()));
    packed.resize(packed_size);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", "");
    return png;
}

class EditorImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store_ = root_.path("/var/tavo_images");
        ASSERT_TRUE(make_parent_dirs(store_ + "/x"));
    }
    void TearDown() override { release_loaded_image(); }
    TempRoot root_;
    std::string store_;
};

TEST_F(EditorImagesTest, FileOfSeveralPicturesOpensAsItsFirst)
{
    struct Case {
        const char *name, *pil_format;
        int frames;
        bool lossy;
        const char *coder; // as the reader names it: a version 3 BMP is "BMP3"
    };
    const Case cases[] = {
        {"one.tiff", "TIFF", 1, false, "TIFF"}, {"three.tiff", "TIFF", 3, false, "TIFF"},
        {"one.gif", "GIF", 1, false, "GIF"},    {"two.gif", "GIF", 2, false, "GIF"},
        {"one.png", "PNG", 1, false, "PNG"},    {"two.png", "PNG", 2, false, "PNG"},
        {"one.bmp", "BMP", 1, false, "BMP3"},    {"one.jpeg", "JPEG", 1, true, "JPEG"},
    };
    constexpr int kW = 40, kH = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = store_ + "/" + c.name;
        ASSERT_TRUE(make_frames(path, c.pil_format, kW, kH, c.frames));
        ReadFailure failure;
        ASSERT_TRUE(open_loaded_image(path.c_str(), &failure)) << failure.reason;
        ASSERT_NE(ld_image, nullptr);
        EXPECT_EQ(GetImageListLength(ld_image), 1u);
        EXPECT_EQ(loaded_format(), c.coder);
        ASSERT_EQ(int(ld_image->columns), kW);
        ASSERT_EQ(int(ld_image->rows), kH);
        // The pixels are the first frame's, and they are still there.
        GdkPixbuf *pixbuf = image_to_pixbuf(ld_image);
        ASSERT_NE(pixbuf, nullptr);
        const guint8 *pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        // Against each frame's pattern: the first one's fits, exactly but
        // for JPEG's loss.
        long error[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    error[k] += std::abs(int(pixels[y * stride + x * 4]) - int(frame_sample(x, y, k)));
        g_object_unref(pixbuf);
        if (c.lossy)
            EXPECT_LT(error[0], 8L * kW * kH) << "not the first frame's pixels";
        else
            EXPECT_EQ(error[0], 0) << "not the first frame's pixels";
        EXPECT_GT(error[1], 8L * kW * kH);
        release_loaded_image();
    }
}

TEST_F(EditorImagesTest, TypeIsToldByTheContentsAndOnlyTheEditorsTypesOpen)
{
    ASSERT_TRUE(make_frames(store_ + "/picture.png", "PNG", 20, 10, 1));
    const std::string png = bytes_of(store_ + "/picture.png");
    ASSERT_TRUE(make_frames(store_ + "/picture.pgm", "PPM", 20, 10, 1));
    ASSERT_TRUE(make_frames(store_ + "/picture.tga", "TGA", 20, 10, 1));
    ASSERT_EQ(mkfifo((store_ + "/fifo.png").c_str(), 0644), 0);
    ASSERT_TRUE(make_parent_dirs(store_ + "/folder.png/x"));
    struct Case {
        const char *name;
        std::string contents; // written unless empty and the file is there
        const char *coder;    // "" when refused
        const char *reason;
    };
    const Case cases[] = {
        // Names the library would take for its window, its viewer, nothing
        // at all and a text dump: the contents are a PNG, opened as one.
        {"gel.x", png, "PNG", ""},
        {"gel.show", png, "PNG", ""},
        {"gel.null", png, "PNG", ""},
        {"gel.txt", png, "PNG", ""},
        // Types the library reads but the editor does not, whatever the name.
        {"picture.pgm", "", "", "Not a TIFF, PNG, JPEG, BMP or GIF image"},
        {"picture.tga", "", "", "Not a TIFF, PNG, JPEG, BMP or GIF image"},
        {"pgm.png", "P2\n2 2\n255\n0 1 2 3\n", "", "Not a TIFF, PNG, JPEG, BMP or GIF image"},
        {"notes.txt", "gel run of Monday\n", "", "Not a TIFF, PNG, JPEG, BMP or GIF image"},
        {"empty.tiff", "", "", "Not a TIFF, PNG, JPEG, BMP or GIF image"},
        // Not waited on, not read.
        {"fifo.png", "", "", "Not a file"},
        {"folder.png", "", "", "Not a file"},
        {"missing.png", "", "", "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = store_ + "/" + c.name;
        if (!c.contents.empty() || std::string(c.name) == "empty.tiff")
            root_.write(std::string("/var/tavo_images/") + c.name, c.contents);
        ReadFailure failure;
        const bool opened = open_loaded_image(path.c_str(), &failure);
        if (*c.coder != '\0') {
            ASSERT_TRUE(opened) << failure.reason;
            EXPECT_EQ(loaded_format(), c.coder);
            EXPECT_EQ(int(ld_image->columns), 20);
        } else {
            EXPECT_FALSE(opened);
            EXPECT_EQ(ld_image, nullptr);
            EXPECT_EQ(failure.severity, 0);
            EXPECT_EQ(failure.reason, c.reason);
            EXPECT_EQ(failure.description, std::string("/var/tavo_images/") + c.name) << "the name the operator knows";
        }
        release_loaded_image();
    }
}

TEST_F(EditorImagesTest, DamagedFileIsRefusedWithAReason)
{
    ASSERT_TRUE(make_frames(store_ + "/whole.png", "PNG", 64, 48, 1));
    ASSERT_TRUE(make_frames(store_ + "/whole.jpeg", "JPEG", 64, 48, 1));
    const std::string png = bytes_of(store_ + "/whole.png"), jpeg = bytes_of(store_ + "/whole.jpeg");
    struct Case {
        const char *name;
        std::string contents;
        const char *reason; // null: the library's own, whatever it is
    };
    const Case cases[] = {
        // The library gives up on these without a word.
        {"half.png", png.substr(0, png.size() / 2), "the file is damaged"},
        // Read as a picture of 0 x 0 pixels.
        {"cut.jpeg", jpeg.substr(0, 200), "the file is damaged"},
        // The library says why.
        {"head.png", png.substr(0, 40), nullptr},
        {"bare.jpeg", std::string("\xff\xd8\xff\xe0", 4) + std::string(50, '\0'), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        root_.write(std::string("/var/tavo_images/") + c.name, c.contents);
        ReadFailure failure;
        EXPECT_FALSE(open_loaded_image((store_ + "/" + c.name).c_str(), &failure));
        EXPECT_EQ(ld_image, nullptr);
        if (c.reason != nullptr) {
            EXPECT_EQ(failure.reason, c.reason);
            EXPECT_EQ(failure.severity, 0);
            EXPECT_EQ(failure.description, std::string("/var/tavo_images/") + c.name);
        } else {
            EXPECT_FALSE(failure.reason.empty());
            EXPECT_NE(failure.severity, 0);
        }
        release_loaded_image();
    }
}

TEST(EditorMagickLimits, EachImageAndAllTogetherTakeABoundedShareOfTheMemory)
{
    struct Case {
        unsigned long long physical;
        MagickLimits expected;
    };
    constexpr unsigned long long kMiB = 1ull << 20;
    const Case cases[] = {
        {2048 * kMiB, {16000, 16000, 16 * kMiB, 256 * kMiB, 256 * kMiB, 0}},
        {512 * kMiB, {16000, 16000, 4 * kMiB, 64 * kMiB, 64 * kMiB, 0}},
        // Unknown: taken as 1 GiB.
        {0, {16000, 16000, 8 * kMiB, 128 * kMiB, 128 * kMiB, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.physical);
        const MagickLimits l = editor_magick_limits(c.physical);
        EXPECT_EQ(l.width, c.expected.width);
        EXPECT_EQ(l.height, c.expected.height);
        EXPECT_EQ(l.area, c.expected.area);
        EXPECT_EQ(l.memory, c.expected.memory);
        EXPECT_EQ(l.map, c.expected.map);
        EXPECT_EQ(l.disk, c.expected.disk);
    }
}

TEST_F(EditorImagesTest, ImageBeyondTheLimitsIsRefusedBeforeItIsDecoded)
{
    set_editor_magick_limits();
    EXPECT_LE(GetMagickResourceLimit(WidthResource), 16000u);
    EXPECT_LE(GetMagickResourceLimit(HeightResource), 16000u);
    EXPECT_EQ(GetMagickResourceLimit(DiskResource), 0u) << "pixels are never kept on disk";
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    const unsigned long long eighth = (unsigned long long)pages * (unsigned long long)page / 8;
    EXPECT_LE(GetMagickResourceLimit(MemoryResource), eighth);
    EXPECT_LE(GetMagickResourceLimit(MapResource), eighth);

    ASSERT_TRUE(make_frames(store_ + "/wide.png", "PNG", 16001, 1, 1));
    root_.write("/var/tavo_images/huge.png", png_first_row_only(60000, 60000));
    struct Case {
        const char *name, *reason;
    };
    const Case cases[] = {
        {"wide.png", "The image is too large (16001 x 1)"},
        {"huge.png", "The image is too large (60000 x 60000)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ReadFailure failure;
        EXPECT_FALSE(open_loaded_image((store_ + "/" + c.name).c_str(), &failure));
        EXPECT_EQ(ld_image, nullptr);
        EXPECT_EQ(failure.reason, c.reason);
        release_loaded_image();
    }
    // At the limit it opens.
    ASSERT_TRUE(make_frames(store_ + "/edge.png", "PNG", 16000, 1, 1));
    ReadFailure failure;
    EXPECT_TRUE(open_loaded_image((store_ + "/edge.png").c_str(), &failure)) << failure.reason;
}

} // namespace

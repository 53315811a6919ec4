// The printer's raster: paper lengths, print heights, the grey of a pixel
// and the white padding.
#include "printing/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A picture of the head width whose pixels tell where they are.
struct TestPicture {
    // rowstride is the distance in bytes from one row to the next, padding included; it exceeds
    // width * channels as soon as padding is given.
    int width, height, channels, rowstride;
    std::vector<uint8_t> pixels;

    // The buffer starts as 0xEE and the loops overwrite only the pixels, so the padding behind
    // each row keeps 0xEE and shows up if a reader takes it for picture. rowstride is declared
    // before pixels, so it is set by the time it gives the buffer its size. ch has to be at least
    // 3, as three channels are written for each pixel.
    TestPicture(int w, int h, int ch, int padding = 0)
        : width(w), height(h), channels(ch), rowstride(w * ch + padding), pixels(size_t(rowstride) * h, 0xEE)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *px = &pixels[size_t(y) * rowstride + size_t(x) * ch];
                // The casts wrap at 256: x = 100, y = 0 gives 300, stored as 44. The three
                // formulas differ, so mixing up channels, rows or columns changes the grey.
                px[0] = uint8_t(x * 3 + y);
                px[1] = uint8_t(x + y * 5);
                px[2] = uint8_t(x ^ y);
                if (ch == 4)
                    px[3] = uint8_t(y * 7); // alpha, which the printer does not see
            }
    }
    // The view points into pixels, so it must not outlive this picture. rowstride comes before
    // channels here, unlike in the constructor.
    PrintPicture view() const { return PrintPicture{pixels.data(), width, height, rowstride, channels}; }
    // The grey of a pixel by the printer's weights, worked out here.
    uint8_t grey(int x, int y) const
    {
        const uint8_t *px = &pixels[size_t(y) * rowstride + size_t(x) * channels];
        // The cast drops the fraction. Pixel (10, 20) holds 50, 110 and 30, which gives 14.945 +
        // 64.57 + 3.42 = 82.935 and so 82; rounding would give 83.
        return uint8_t(0.2989 * px[0] + 0.587 * px[1] + 0.114 * px[2]);
    }
};

uint8_t at(const PrintRaster &r, int x, int y)
{
    return r.bytes[size_t(y) * r.width + x];
}

// Every picture byte the test's own grey, every byte below white.
void expect_raster_of(const PrintRaster &r, const TestPicture &p, int picture_rows)
{
    // The size is asserted first because the loops below index the bytes without a bounds check.
    // The raster holds one byte more than its rows need, and that byte's value is not examined
    // here.
    ASSERT_EQ(r.bytes.size(), size_t(r.width) * r.paper_length + 1);
    ASSERT_EQ(r.picture_rows, picture_rows);
    int wrong = 0;
    // Mismatches are counted and reported once; an expectation for each pixel could print millions
    // of lines.
    for (int y = 0; y < picture_rows; ++y)
        for (int x = 0; x < r.width; ++x)
            wrong += at(r, x, y) != p.grey(x, y) ? 1 : 0;
    EXPECT_EQ(wrong, 0) << "picture bytes off their grey";
    // The padding runs from the end of the picture to the end of the paper. When the picture fills
    // the paper the range is empty and the check passes.
    const auto pad_begin = r.bytes.begin() + ptrdiff_t(picture_rows) * r.width;
    const auto pad_end = r.bytes.begin() + ptrdiff_t(r.paper_length) * r.width;
    EXPECT_TRUE(std::all_of(pad_begin, pad_end, [](uint8_t v) { return v == 255; })) << "padding not white";
}

} // namespace

TEST(PrintRaster, PaperLengthAtAndAroundEachBoundary)
{
    struct Case {
        int height, paper;
    };
    // Each length is probed one below, at and one above: 960 stays 960, while 961 already needs
    // 1024. Beyond 5760 there is no longer paper, so 20000 still gives 5760.
    const Case cases[] = {
        {0, 960},     {1, 960},       {959, 960},     {960, 960},     {961, 1024},    {1023, 1024},
        {1024, 1024}, {1025, 1280},   {1279, 1280},   {1280, 1280},   {1281, 1706},   {1705, 1706},
        {1706, 1706}, {1707, 1920},   {1919, 1920},   {1920, 1920},   {1921, 5760},   {5759, 5760},
        {5760, 5760}, {5761, 5760},   {20000, 5760},
    };
    for (const Case &c : cases)
        EXPECT_EQ(p95dw_paper_length_select(c.height), c.paper) << "height " << c.height;
}

TEST(PrintRaster, PrintHeights)
{
    struct Case {
        int width, height, still, loaded;
    };
    // The still heights are height * 1280 / width without the fraction: 800 * 1280 / 1200 = 853.33
    // gives 853. A loaded image goes up to the next even number, 854.
    const Case cases[] = {
        {1200, 1600, 1706, 1706}, // full camera still
        {1200, 800, 853, 854},    // at a mask of 50 %
        {1000, 1000, 1280, 1280}, // loaded square image: no padding
        {1000, 1001, 1281, 1282}, // a = 1281, made even
        {1280, 1280, 1280, 1280},
        {3000, 1, 0, 0},          // wider than 1280:1 scales to no row
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(still_print_height(c.width, c.height), c.still);
        EXPECT_EQ(loaded_image_print_height(c.width, c.height), c.loaded);
    }
    // One source row more than a square tips the choice: 1282 no longer fits 1280, so the paper
    // grows by 426 rows.
    EXPECT_EQ(p95dw_paper_length_select(loaded_image_print_height(1000, 1001)), 1706);
}

TEST(PrintRaster, GreyIsTruncatedSoWhitePrints254)
{
    struct Case {
        uint8_t r, g, b, grey;
    };
    // The weights add up to 0.9999, so an equal-channel grey above 0 lands just under its own
    // value and truncation takes one off.
    const Case cases[] = {
        {255, 255, 255, 254}, // 254.9745
        {0, 0, 0, 0},
        {255, 0, 0, 76},      // 76.2195
        {0, 255, 0, 149},     // 149.685
        {0, 0, 255, 29},      // 29.07
        {128, 128, 128, 127}, // 127.9872
        {1, 1, 1, 0},         // 0.9999
        {200, 100, 50, 124},  // 59.78 + 58.7 + 5.7
        {100, 100, 100, 99},  // 99.99: grey drops by one
    };
    for (const Case &c : cases)
        EXPECT_EQ(print_grey(c.r, c.g, c.b), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(PrintRaster, FullStillFillsItsPaperWithoutPadding)
{
    // 1200 x 1600 scaled in proportion to the head.
    const TestPicture still(kPrintHeadWidth, still_print_height(1200, 1600), 3);
    const PrintRaster r = build_print_raster(still.view());
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.paper_length, 1706);
    expect_raster_of(r, still, 1706);
}

TEST(PrintRaster, HalfMaskStillIsPaddedWithWhiteTo960)
{
    const TestPicture still(kPrintHeadWidth, still_print_height(1200, 800), 3);
    // The checks below rely on the padding starting at row 853, so the height is pinned first.
    ASSERT_EQ(still.height, 853);
    const PrintRaster r = build_print_raster(still.view());
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.paper_length, 960);
    expect_raster_of(r, still, 853);
    // These two probes are the first byte of the first padding row and the last byte of the last
    // one, with 107 rows of padding in all.
    EXPECT_EQ(at(r, 0, 853), 255);
    EXPECT_EQ(at(r, 1279, 959), 255);
}

TEST(PrintRaster, WhitePicturePrints254AndItsPadding255)
{
    TestPicture white(kPrintHeadWidth, 900, 3);
    std::fill(white.pixels.begin(), white.pixels.end(), 255);
    const PrintRaster r = build_print_raster(white.view());
    ASSERT_EQ(r.paper_length, 960);
    EXPECT_TRUE(std::all_of(r.bytes.begin(), r.bytes.begin() + 900 * 1280, [](uint8_t v) { return v == 254; }));
    EXPECT_TRUE(
        std::all_of(r.bytes.begin() + 900 * 1280, r.bytes.begin() + 960 * 1280, [](uint8_t v) { return v == 255; }));
}

TEST(PrintRaster, AlphaIsIgnoredAndRowPaddingSkipped)
{
    struct Case {
        int channels, padding;
    };
    // The strides are 5120, 3844 and 5132 bytes. A reader that assumed width * 3 would drift from
    // the second row on.
    for (const Case &c : {Case{4, 0}, Case{3, 4}, Case{4, 12}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.padding << " bytes row padding");
        const TestPicture p(kPrintHeadWidth, 1000, c.channels, c.padding);
        const PrintRaster r = build_print_raster(p.view());
        EXPECT_EQ(r.paper_length, 1024);
        expect_raster_of(r, p, 1000);
    }
}

TEST(PrintRaster, PictureTallerThanTheLongestPaperIsCut)
{
    // The picture has 6060 rows. Comparing the first 5760 shows that the cut takes the last 300
    // and that nothing is scaled to fit.
    const TestPicture tall(kPrintHeadWidth, kMaxPaperLength + 300, 3);
    const PrintRaster r = build_print_raster(tall.view());
    EXPECT_EQ(r.paper_length, 5760);
    expect_raster_of(r, tall, 5760);
}

TEST(PrintRaster, EqualChannelsPrintAsTheirWeightedSum)
{
    // Row v is (v, v, v): the camera's own pixels.
    TestPicture grey(kPrintHeadWidth, 256, 3);
    for (int y = 0; y < 256; ++y)
        std::fill(grey.pixels.begin() + ptrdiff_t(y) * grey.rowstride,
                  grey.pixels.begin() + ptrdiff_t(y + 1) * grey.rowstride, uint8_t(y));
    const PrintRaster r = build_print_raster(grey.view());
    for (int v = 0; v < 256; ++v) {
        // For v = 100 the products are 29.89, 58.7 and 11.4, together 99.99, so 99 is wanted.
        const uint8_t want = uint8_t(0.2989 * v + 0.587 * v + 0.114 * v);
        EXPECT_EQ(print_grey(uint8_t(v), uint8_t(v), uint8_t(v)), want) << v;
        // A count of 1280 means that the whole row has the wanted grey. The rows from 256 on are
        // padding and are not looked at.
        EXPECT_EQ(std::count(r.bytes.begin() + ptrdiff_t(v) * 1280, r.bytes.begin() + ptrdiff_t(v + 1) * 1280, want),
                  1280)
            << v;
    }
}

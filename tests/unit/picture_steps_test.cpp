// The picture steps against references written here pixel by pixel, and
// every fast step against its plain twin.
#include "camera/picture_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Sample = std::function<uint8_t(int x, int y)>;

// Width and height of the picture at its stages: the turn swaps 1600 x 1200 into 1200 x 1600, the
// half reduction gives 600 x 800, and keeping three of every four samples and rows gives 450 x
// 600. The expected positions below rest on these ratios, so the sizes must change together.
constexpr int kSensorW = 1600, kSensorH = 1200;
constexpr int kPortraitW = 1200, kPortraitH = 1600;
constexpr int kPlaneW = 600, kPlaneH = 800;
constexpr int kViewW = 450, kViewH = 600;
// Fills every run_into buffer beforehand. An output byte that a step leaves unwritten keeps this
// value too, so a skipped sample reaches the comparison as 165.
constexpr uint8_t kSentinel = 0xA5;

// Builds a frame row by row with no padding between rows, so sample (x, y) sits at y * w + x. The
// callback takes the column first, then the row.
Bytes frame(int w, int h, const Sample &f)
{
    // The cast comes before the multiplication, so the product is worked out in size_t rather than
    // int.
    Bytes b(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b[static_cast<size_t>(y) * w + x] = f(x, y);
    return b;
}

// The seed alone fixes the content: the standard specifies the mt19937 sequence, so a failure
// comes back with the same bytes on another run or platform.
Bytes random_frame(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes b(static_cast<size_t>(w) * h);
    // The cast keeps the low 8 bits of each 32-bit number, so every value from 0 to 255 can turn
    // up.
    for (uint8_t &v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// Random frame made of the edge values only.
Bytes edge_frame(int w, int h, unsigned seed)
{
    // 0 and 255 are the levels that the saturation mark looks for in the negative and the normal
    // view; 1 and 254 lie one step off and must stay unmarked.
    static const uint8_t edges[] = {0, 1, 254, 255};
    std::mt19937 rng(seed);
    Bytes b(static_cast<size_t>(w) * h);
    for (uint8_t &v : b)
        v = edges[rng() % 4];
    return b;
}

// The frames every fast-versus-plain comparison runs on.
std::vector<std::pair<std::string, Bytes>> test_frames(int w, int h)
{
    // Each frame travels with a name that ends up in the failure message. The seeds are fixed, so
    // two calls with the same size give the same frames.
    std::vector<std::pair<std::string, Bytes>> frames;
    for (uint8_t v : {0, 1, 254, 255})
        frames.emplace_back("all " + std::to_string(v), Bytes(static_cast<size_t>(w) * h, v));
    frames.emplace_back("edge values", edge_frame(w, h, 7));
    frames.emplace_back("random 1", random_frame(w, h, 1));
    frames.emplace_back("random 2", random_frame(w, h, 2));
    return frames;
}

// Same size and content, else where the first difference is.
testing::AssertionResult same_bytes(const Bytes &expected, const Bytes &actual, int row_bytes = 0)
{
    // The sizes are compared first because the loop below indexes both buffers up to the expected
    // size.
    if (expected.size() != actual.size())
        return testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            auto f = testing::AssertionFailure() << "byte " << i;
            // row_bytes counts bytes, not pixels: a four-byte picture passes its width times 4.
            // The default 0 leaves the row out of the message and keeps the division from running
            // on zero.
            if (row_bytes > 0)
                f << " (row " << i / row_bytes << ", byte " << i % row_bytes << " of the row)";
            return f << ": expected " << int(expected[i]) << ", got " << int(actual[i]);
        }
    }
    return testing::AssertionSuccess();
}

// A step writing into a buffer that runs on past the expected output, so that
// writes beyond it show as a changed sentinel. offset shifts the output off
// the allocation's alignment.
template <typename Step>
Bytes run_into(size_t out_bytes, Step step, size_t offset = 0)
{
    // Lays out offset bytes, the output, then 64 guard bytes. With offset 1 and 6 output bytes the
    // buffer has 71 bytes: the output is at 1 to 6 and the guard at 7 to 70.
    Bytes buf(offset + out_bytes + 64, kSentinel);
    step(buf.data() + offset);
    // The checks use EXPECT because this function returns a value, and GoogleTest's ASSERT macros
    // need a function returning void. A stray write is therefore reported and the run goes on to
    // the content comparison.
    for (size_t i = 0; i < offset; ++i)
        EXPECT_EQ(buf[i], kSentinel) << "written before the output at " << i;
    for (size_t i = offset + out_bytes; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], kSentinel) << "written past the output at " << i - offset;
    // Copies out the output bytes alone, so results taken at different offsets have the same size
    // and can be compared directly.
    return Bytes(buf.begin() + offset, buf.begin() + offset + out_bytes);
}

// ---------------------------------------------------------------- rotation

TEST(RotateCClock, SmallFrameTurnsCounterClockwise)
{
    // 1 2 3         3 6
    // 4 5 6   ->    2 5
    //               1 4
    const Bytes src = {1, 2, 3, 4, 5, 6};
    // The first output row is the last source column read downwards, 3 then 6; the first source
    // column, 1 then 4, comes last.
    const Bytes expected = {3, 6, 2, 5, 1, 4};
    // Running both functions through one loop works because they share a signature; the braced
    // list needs a single function pointer type.
    for (auto rotate : {rotate_cclock, rotate_cclock_plain}) {
        Bytes out = run_into(6, [&](uint8_t *d) { rotate(d, src.data(), 3, 2); });
        EXPECT_TRUE(same_bytes(expected, out));
    }
}

// Width and height of a source picture, before any turn. The rotation sizes and the tiny pictures
// further down both use it.
struct Size {
    int w, h;
};

// Runs each test of the suite once per source size; the turned output has h samples in a row and w
// rows.
class RotateSizes : public testing::TestWithParam<Size> {};

// Each destination sample must come from the source sample at
// (w - 1 - row, column); three frames that encode the source x, the source
// y and their high bits pin every sample's origin.
TEST_P(RotateSizes, EverySampleComesFromItsSourcePosition)
{
    const int w = GetParam().w, h = GetParam().h;
    // One byte can't hold a coordinate up to 1599, so it is split over frames. Source (1599, 1199)
    // reads 63 in the first, 175 in the second and 6 | 4 << 4 = 70 in the third, and 6 * 256 + 63
    // gives 1599 back. The third frame has room for coordinates below 4096.
    const Sample encodings[] = {
        [](int x, int) { return uint8_t(x); },
        [](int, int y) { return uint8_t(y); },
        [](int x, int y) { return uint8_t((x >> 8) | (y >> 8) << 4); },
    };
    for (const Sample &enc : encodings) {
        const Bytes src = frame(w, h, enc);
        Bytes expected(src.size());
        // The output has w rows of h samples, so its stride is h. In a 3 x 2 source, output row 0,
        // column 1 takes source (2, 1), the last sample of the last row.
        for (int row = 0; row < w; ++row)
            for (int col = 0; col < h; ++col)
                expected[static_cast<size_t>(row) * h + col] = enc(w - 1 - row, col);
        for (auto rotate : {rotate_cclock, rotate_cclock_plain}) {
            // The output has as many bytes as the source, since turning only moves samples.
            Bytes out = run_into(src.size(), [&](uint8_t *d) { rotate(d, src.data(), w, h); });
            EXPECT_TRUE(same_bytes(expected, out, h)) << w << " x " << h;
        }
    }
}

TEST_P(RotateSizes, FastEqualsPlain)
{
    const int w = GetParam().w, h = GetParam().h;
    // The lambdas capture the structured binding src by reference, which standard C++ allows from
    // C++20 on.
    for (const auto &[name, src] : test_frames(w, h)) {
        const Bytes plain = run_into(src.size(), [&](uint8_t *d) { rotate_cclock_plain(d, src.data(), w, h); });
        // Offset 1 moves the destination off the allocation's alignment while the source stays
        // where it is. The plain result from offset 0 serves as reference for both, because the
        // output must not depend on where it is written.
        for (size_t offset : {0, 1}) {
            const Bytes fast =
                run_into(src.size(), [&](uint8_t *d) { rotate_cclock(d, src.data(), w, h); }, offset);
            EXPECT_TRUE(same_bytes(plain, fast, h)) << name << ", " << w << " x " << h << ", offset " << offset;
        }
    }
}

// The sizes mix whole multiples of 8 and 16 with sizes just above or below them, single rows and
// columns, and the full sensor frame, so block edges and leftovers are met in both directions.
INSTANTIATE_TEST_SUITE_P(Sizes, RotateSizes,
                         testing::Values(Size{1, 1}, Size{7, 5}, Size{5, 7}, Size{1, 9}, Size{9, 1},
                                         Size{16, 8}, Size{16, 16}, Size{31, 9}, Size{17, 33}, Size{33, 17}, Size{48, 32},
                                         Size{kSensorW, kSensorH}),
                         [](const testing::TestParamInfo<Size> &i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants each one unique, hence forms such as 16x8.
                             return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// ------------------------------------------------------------ 16-bit turn

struct Band {
    // The share of the portrait height that stays visible, in percent.
    double mask;
    // Number of portrait rows kept and the index of the first one. The band is centred: 73 % keeps
    // 1168 of 1600 rows, starting at (1600 - 1168) / 2 = 216.
    int rows, first_row;
};

class Rotate16Band : public testing::TestWithParam<Band> {};

TEST_P(Rotate16Band, KeepsTheVisibleRowsOfThePortraitFrame)
{
    const Band band = GetParam();
    // The two helpers are checked first, since the expected samples below are worked out from the
    // same row count and first row.
    EXPECT_EQ(mask_band_rows(band.mask), band.rows);
    EXPECT_EQ(mask_band_first_row(band.mask), band.first_row);

    // The samples are 12-bit values; two frames carry the source x and y.
    std::vector<uint16_t> by_x(kSensorW * kSensorH), by_y(kSensorW * kSensorH);
    for (int y = 0; y < kSensorH; ++y)
        for (int x = 0; x < kSensorW; ++x) {
            // A 16-bit sample holds the whole coordinate, up to 1599, so no extra frame for the
            // high bits is needed here.
            by_x[y * kSensorW + x] = uint16_t(x);
            by_y[y * kSensorW + x] = uint16_t(y);
        }
    // Samples the band fills, packed from the start of the output whatever the first row is. At 50
    // % that is 1200 x 800 = 960000, half of the buffer.
    const size_t used = static_cast<size_t>(kPortraitW) * band.rows;
    for (int pass = 0; pass < 2; ++pass) {
        // The buffer has room for the whole frame, so anything written after the band is seen.
        // 0xBEEF lies far above any coordinate, so a band sample left unwritten fails the
        // comparison as well.
        std::vector<uint16_t> out(kSensorW * kSensorH, 0xBEEF);
        rotate_cclock_16bit(out.data(), (pass == 0 ? by_x : by_y).data(), kSensorW, kSensorH, band.mask);
        // Caps the report at five samples per pass. Both loop conditions test it, so reaching five
        // ends the outer loop along with the inner one; without it a shifted band could log close
        // to a million failures.
        int wrong = 0;
        for (int r = 0; r < band.rows && wrong < 5; ++r)
            for (int c = 0; c < kPortraitW && wrong < 5; ++c) {
                // Portrait row first_row + r is sensor column 1599 - (first_row + r).
                const int expected = pass == 0 ? kSensorW - 1 - (band.first_row + r) : c;
                const int got = out[static_cast<size_t>(r) * kPortraitW + c];
                if (got != expected) {
                    ADD_FAILURE() << "band row " << r << " column " << c << ": expected " << expected << ", got "
                                  << got;
                    ++wrong;
                }
            }
        // At 100 % the band fills the buffer and this loop has nothing to look at. Otherwise the
        // first changed sample is enough, and the loop stops there.
        for (size_t i = used; i < out.size(); ++i)
            if (out[i] != 0xBEEF) {
                ADD_FAILURE() << "written past the band at sample " << i;
                break;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, Rotate16Band,
                         testing::Values(Band{50, 800, 400}, Band{73, 1168, 216}, Band{100, 1600, 0},
                                         // 55 % is 880 rows, not one fewer from a rounding loss.
                                         Band{55, 880, 360}, Band{80, 1280, 160}),
                         [](const testing::TestParamInfo<Band> &i) {
                             // The cast drops the decimals, which is enough to keep these names
                             // apart because the masks are whole numbers.
                             return "mask" + std::to_string(static_cast<int>(i.param.mask));
                         });

TEST(Rotate16, SmallFrameBand)
{
    // A 7 x 3 sensor frame turns into 3 x 7; at 50 % trunc(3.5) = 3 rows stay,
    // from portrait row (7 - 3) / 2 = 2, that is sensor columns 4, 3, 2.
    std::vector<uint16_t> src(21);
    // The value spells out its origin: 104 is row 1, column 4.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            src[y * 7 + x] = uint16_t(100 * y + x);
    std::vector<uint16_t> out(21, 0xBEEF);
    rotate_cclock_16bit(out.data(), src.data(), 7, 3, 50);
    // Each output row is one sensor column read from top to bottom. The three rows take 9 of the
    // 21 samples, and the other 12 must keep their fill.
    const std::vector<uint16_t> expected = {4, 104, 204, 3, 103, 203, 2, 102, 202,
                                            0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF,
                                            0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    EXPECT_EQ(out, expected);
}

TEST(MaskBand, EveryWholePercentageGivesSixteenRowsAPercent)
{
    // Rows kept and rows masked at both ends must add up to the frame: 16 * mask + 2 * (800 - 8 *
    // mask) = 1600. At 73 % that is 1168 + 2 * 216. A truncation in the percentage arithmetic
    // would show as one row too few.
    for (int mask = 50; mask <= 100; ++mask) {
        EXPECT_EQ(mask_band_rows(mask), 16 * mask) << mask;
        EXPECT_EQ(mask_band_first_row(mask), 800 - 8 * mask) << mask;
    }
}

TEST(MaskBand, OutOfRangeMasksStayInsideTheFrame)
{
    // Unclamped, 120 % would give 1920 rows from row -160, and -5 % would give -80 rows from row
    // 840. The results expected are those of 100 % and 0 %.
    EXPECT_EQ(mask_band_rows(120), 1600);
    EXPECT_EQ(mask_band_first_row(120), 0);
    EXPECT_EQ(mask_band_rows(-5), 0);
    EXPECT_EQ(mask_band_first_row(-5), 800);
}

// ------------------------------------------------------- half reduction

struct HalfCase {
    // A percentage that may carry a fraction, which makes an odd number of masked portrait rows
    // possible.
    double mask;
    // Half-open range in rows of the reduced plane, so band_end is the first grey row after the
    // picture. One plane row stands for two portrait rows.
    int band_begin, band_end; // plane rows that carry the picture
};

class ReduceHalf : public testing::TestWithParam<HalfCase> {};

TEST_P(ReduceHalf, BandRowsTakeEvenSamplesOfEvenRowsAndTheRestIsGrey)
{
    const HalfCase c = GetParam();
    // Neighbouring samples and rows differ, so taking an odd one shows.
    const Sample enc = [](int x, int y) { return uint8_t(5 * x + 3 * y); };
    const Bytes src = frame(kPortraitW, kPortraitH, enc);
    Bytes expected(kPlaneW * kPlaneH);
    // At 50 % the portrait band is rows 400 to 1199. Plane row 200 reads row 400 and is the first
    // kept; row 599 reads 1198 and is the last; row 600 would read 1200, which is masked, so it
    // holds the grey 47.
    for (int row = 0; row < kPlaneH; ++row)
        for (int x = 0; x < kPlaneW; ++x)
            expected[row * kPlaneW + x] = row >= c.band_begin && row < c.band_end ? enc(2 * x, 2 * row) : 47;
    // The plain version is held to the written-out reference first, and the fast one to the same
    // reference at several destination offsets.
    const Bytes plain =
        run_into(expected.size(), [&](uint8_t *d) { reduce_image_half_plain(d, src.data(), c.mask); });
    EXPECT_TRUE(same_bytes(expected, plain, kPlaneW));
    for (size_t offset : {0, 1, 8}) {
        const Bytes fast =
            run_into(expected.size(), [&](uint8_t *d) { reduce_image_half(d, src.data(), c.mask); }, offset);
        EXPECT_TRUE(same_bytes(expected, fast, kPlaneW)) << "offset " << offset;
    }
}

TEST_P(ReduceHalf, FastEqualsPlain)
{
    const HalfCase c = GetParam();
    // The pattern above varies smoothly; these frames bring flat, extreme and random content, with
    // the same mask for both versions.
    for (const auto &[name, src] : test_frames(kPortraitW, kPortraitH)) {
        const Bytes plain =
            run_into(kPlaneW * kPlaneH, [&](uint8_t *d) { reduce_image_half_plain(d, src.data(), c.mask); });
        const Bytes fast =
            run_into(kPlaneW * kPlaneH, [&](uint8_t *d) { reduce_image_half(d, src.data(), c.mask); });
        EXPECT_TRUE(same_bytes(plain, fast, kPlaneW)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, ReduceHalf,
                         testing::Values(HalfCase{50, 200, 600}, HalfCase{100, 0, 800},
                                         // 216 masked portrait rows at each end: 108 grey rows.
                                         HalfCase{73, 108, 692},
                                         // 360 masked rows each end, symmetric (a rounding loss
                                         // would give 359 and show one more row at the bottom).
                                         HalfCase{55, 180, 620},
                                         // 27 masked rows: rows 0 .. 26 are masked, so the first
                                         // even row kept is 28 (plane row 14), the last 1572.
                                         HalfCase{96.625, 14, 787}),
                         [](const testing::TestParamInfo<HalfCase> &i) {
                             // Multiplying by 1000 keeps three decimals without a point, which a
                             // test name can't contain: 96.625 becomes mask96625.
                             return "mask" + std::to_string(static_cast<int>(i.param.mask * 1000));
                         });

// ---------------------------------------------------- quarter reduction

TEST(ReduceOther, DropsTheFourthRowAndSampleOfEveryFour)
{
    // Low bytes of the column and the row plus their high bits, so that together the three frames
    // identify each plane sample. Column 598 reads 86 in the first and has 2 as its high part.
    const Sample encodings[] = {
        [](int x, int) { return uint8_t(x); },
        [](int, int y) { return uint8_t(y); },
        [](int x, int y) { return uint8_t((x >> 8) | (y >> 8) << 4); },
    };
    for (const Sample &enc : encodings) {
        const Bytes src = frame(kPlaneW, kPlaneH, enc);
        Bytes expected(kViewW * kViewH);
        // x / 3 counts the groups of four and x % 3 the place within the group. Column 3 maps to
        // 4, skipping sample 3, and column 449 maps to 149 * 4 + 2 = 598. Rows follow the same
        // rule, so row 599 comes from 798.
        for (int row = 0; row < kViewH; ++row)
            for (int x = 0; x < kViewW; ++x)
                expected[row * kViewW + x] = enc(x / 3 * 4 + x % 3, row / 3 * 4 + row % 3);
        // Each function gets its own run at both offsets and is compared with the reference, not
        // with the other one.
        for (auto reduce : {reduce_image_other, reduce_image_other_plain})
            for (size_t offset : {0, 1}) {
                const Bytes out =
                    run_into(expected.size(), [&](uint8_t *d) { reduce(d, src.data()); }, offset);
                EXPECT_TRUE(same_bytes(expected, out, kViewW)) << "offset " << offset;
            }
    }
}

TEST(ReduceOther, FirstRowsAndSamplesByHand)
{
    // Plane rows 0, 1, 2, 4, 5 and samples 0, 1, 2, 4, 5 open the picture.
    const Bytes src = frame(kPlaneW, kPlaneH, [](int x, int y) { return uint8_t(10 * y + x); });
    Bytes out(kViewW * kViewH);
    reduce_image_other(out.data(), src.data());
    // Index 3 already reads 4 because position 3 is dropped. The largest value compared in this
    // corner is 10 * 5 + 5 = 55, so nothing wraps; the last sample does, 8578 modulo 256 being
    // 130.
    const int rows[] = {0, 1, 2, 4, 5}, cols[] = {0, 1, 2, 4, 5};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(out[r * kViewW + c], 10 * rows[r] + cols[c]) << r << ", " << c;
    // The last picture sample is plane sample 598 of plane row 798.
    EXPECT_EQ(out.back(), uint8_t(10 * 798 + 598));
}

TEST(ReduceOther, FastEqualsPlain)
{
    // The input here is a 600 x 800 plane, the size that the half reduction delivers.
    for (const auto &[name, src] : test_frames(kPlaneW, kPlaneH)) {
        const Bytes plain = run_into(kViewW * kViewH, [&](uint8_t *d) { reduce_image_other_plain(d, src.data()); });
        const Bytes fast = run_into(kViewW * kViewH, [&](uint8_t *d) { reduce_image_other(d, src.data()); });
        EXPECT_TRUE(same_bytes(plain, fast, kViewW)) << name;
    }
}

// ------------------------------------------- both reductions in one pass

TEST(ReduceBoth, GivesThePlaneAndItsViewAsTheTwoStepsDo)
{
    // 96.625 brings an odd number of masked rows, 27 at each end, and 0 is the bottom of the mask
    // range.
    for (double mask : {50.0, 100.0, 73.0, 96.625, 0.0})
        for (const auto &[name, src] : test_frames(kPortraitW, kPortraitH)) {
            // Names the frame and mask in every failure raised within this scope, including the
            // sentinel checks inside run_into, which don't know which case is running.
            SCOPED_TRACE(name + ", mask " + std::to_string(mask));
            // The reference chains the two single steps: the view is taken from the finished
            // plane, so grey rows of the plane pass into the view as well.
            const Bytes plane = run_into(kPlaneW * kPlaneH, [&](uint8_t *d) { reduce_image_half(d, src.data(), mask); });
            const Bytes view = run_into(kViewW * kViewH, [&](uint8_t *d) { reduce_image_other(d, plane.data()); });
            for (auto both : {reduce_image_both, reduce_image_both_plain})
                for (size_t offset : {0, 1, 8}) {
                    // Declared outside the lambda because the step below fills it while the plane
                    // is being produced.
                    Bytes both_view;
                    // The two calls are nested so that both outputs have guards while one call of
                    // both writes them. The inner run_into checks and copies the view, then the
                    // outer one checks and copies the plane; both results are ready once the outer
                    // call returns.
                    const Bytes both_plane = run_into(
                        kPlaneW * kPlaneH,
                        [&](uint8_t *p) {
                            both_view = run_into(kViewW * kViewH, [&](uint8_t *v) { both(p, v, src.data(), mask); },
                                                 offset);
                        },
                        offset);
                    EXPECT_TRUE(same_bytes(plane, both_plane, kPlaneW)) << "plane, offset " << offset;
                    EXPECT_TRUE(same_bytes(view, both_view, kViewW)) << "view, offset " << offset;
                }
        }
}

// ------------------------------------------------ conversion to pixels

// Where the grid of a picture is, written out as lists: the rows and
// columns of the lines and the pixel each horizontal line runs on into.
struct GridLines {
    // Row and column indices of the lines. Entries may coincide, as they do in pictures under
    // three pixels high or wide, where both lines fall on index 0.
    std::vector<int> rows, cols;
};

// None is a pixel off the grid. Picture is a grid pixel between the coloured dashes: it shows the
// sample and, unlike None, is never turned red by the saturation mark.
enum class Mark { None, Picture, Line };

// Dashes counted from the line's start: picture, picture, line, line, ...
Mark dash_at(int along) { return (along / 2) % 2 == 1 ? Mark::Line : Mark::Picture; }

// The order of the loops settles which line wins where several meet: rows, then run-on pixels,
// then columns. In the 450 x 600 view the crossing (150, 200) is coloured, since 150 / 2 = 75 is
// odd, though counting down the column would give 200 / 2 = 100, even.
Mark grid_mark(const GridLines &g, int width, int height, int x, int y)
{
    for (int r : g.rows)
        if (y == r)
            return dash_at(x);
    // The run-on pixel counts as position width of the line above: 450 / 2 = 225 is odd and gives
    // colour, 600 / 2 = 300 is even and gives picture. Every row is tried in the loop above first,
    // so in a 3 x 3 picture with lines on rows 1 and 2, pixel (0, 2) starts its own line and shows
    // the picture.
    for (int r : g.rows)
        if (y == r + 1 && x == 0 && y < height)
            return dash_at(width);
    for (int c : g.cols)
        if (x == c)
            return dash_at(y);
    return Mark::None;
}

// Plain channel values, independent of byte order; the two reference pictures store them in
// opposite orders.
struct Rgb {
    int r, g, b;
};

// What one pixel must show: v is the (gamma-corrected) grey sample.
Rgb expected_pixel(Mark mark, int v, DisplayMarks m)
{
    // The grid is decided before saturation, so neither a coloured dash nor a gap on the line can
    // become red. The line is green in the normal view and blue in the negative one.
    if (m.grid && mark == Mark::Line)
        return m.reversed ? Rgb{0, 0, 255} : Rgb{0, 255, 0};
    if (m.grid && mark == Mark::Picture)
        return {v, v, v};
    // The negative view marks 0 instead of 255. It changes the level and the line colour but
    // doesn't invert the samples, so unmarked pixels still show v.
    if (m.saturated && v == (m.reversed ? 0 : 255))
        return {255, 0, 0};
    return {v, v, v};
}

// Reference for four-byte pixels, stored blue, green, red and then the constant 1. src must hold w
// * h samples.
Bytes expected_rgba(const Bytes &src, int w, int h, const GridLines &g, DisplayMarks m)
{
    Bytes out(src.size() * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb p = expected_pixel(grid_mark(g, w, h, x, y), src[y * w + x], m);
            uint8_t *px = &out[(static_cast<size_t>(y) * w + x) * 4];
            px[0] = uint8_t(p.b);
            px[1] = uint8_t(p.g);
            px[2] = uint8_t(p.r);
            px[3] = 1;
        }
    return out;
}

std::vector<DisplayMarks> all_marks()
{
    std::vector<DisplayMarks> marks;
    // Each bit of i switches one flag, so the eight values cover every combination; i = 5, for
    // example, has the grid on, saturation off and the negative view.
    for (int i = 0; i < 8; ++i)
        marks.push_back(DisplayMarks{(i & 1) != 0, (i & 2) != 0, (i & 4) != 0});
    return marks;
}

std::string describe(DisplayMarks m)
{
    // The leading std::string makes the first + a string concatenation; two character pointers
    // can't be added.
    return std::string("grid ") + (m.grid ? "on" : "off") + ", saturation " + (m.saturated ? "on" : "off") +
           (m.reversed ? ", negative" : ", normal");
}

TEST(MonoConvertRgba, GridOfASmallPictureByHand)
{
    // 10 x 9: lines on rows 3 and 6 and columns 3 and 6. 'L' takes the line
    // colour, 'o' is a line pixel that keeps the picture, '.' is off the
    // grid. Each horizontal line runs on into the first pixel of the next
    // row, at dash position 10 along the line: colour.
    const char *map[] = {
        "...o..o...", //
        "...o..o...", //
        "...L..L...", //
        "ooLLooLLoo", //
        "L..o..o...", //
        "...o..o...", //
        "ooLLooLLoo", //
        "L..L..L...", //
        "...o..o...", //
    };
    const int w = 10, h = 9;
    // The line colour is given in the byte order of the output: 0, 255, 0 is green and 255, 0, 0
    // is blue.
    struct Case {
        bool reversed;
        uint8_t v;
        uint8_t line_b, line_g, line_r;
    };
    // Every sample at the saturation level, so that only grid pixels escape
    // the red mark.
    for (const Case &c : {Case{false, 255, 0, 255, 0}, Case{true, 0, 255, 0, 0}}) {
        const Bytes src(w * h, c.v);
        for (auto convert : {mono_convert_rgba, mono_convert_rgba_plain}) {
            const Bytes out = run_into(w * h * 4, [&](uint8_t *d) {
                convert(d, src.data(), w, h, DisplayMarks{true, true, c.reversed});
            });
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint8_t *px = &out[(y * w + x) * 4];
                    const char kind = map[y][x];
                    // Saturation marking is on and each sample is at the marked level, so a '.'
                    // pixel must be red, that is 0, 0, 255 in blue, green, red order. An 'o' pixel
                    // holds v in all three channels.
                    const uint8_t want[4] = {
                        kind == 'L' ? c.line_b : kind == 'o' ? c.v : uint8_t(0),
                        kind == 'L' ? c.line_g : kind == 'o' ? c.v : uint8_t(0),
                        kind == 'L' ? c.line_r : kind == 'o' ? c.v : uint8_t(255),
                        1,
                    };
                    EXPECT_EQ(0, std::memcmp(px, want, 4))
                        << "pixel (" << x << ", " << y << ") '" << kind << "'" << (c.reversed ? " negative" : "")
                        << ": got " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]) << " " << int(px[3]);
                }
        }
    }
}

TEST(MonoConvertRgba, LiveViewGridRowsAndColumns)
{
    // In the 450 x 600 camera picture the lines are rows 200 and 400 and
    // columns 150 and 300.
    const GridLines g{{200, 400}, {150, 300}};
    // With 270000 random samples both saturation levels turn up about a thousand times each, so
    // the marks are exercised on and off the grid.
    const Bytes src = random_frame(kViewW, kViewH, 11);
    for (DisplayMarks m : all_marks()) {
        const Bytes expected = expected_rgba(src, kViewW, kViewH, g, m);
        for (auto convert : {mono_convert_rgba, mono_convert_rgba_plain}) {
            const Bytes out =
                run_into(expected.size(), [&](uint8_t *d) { convert(d, src.data(), kViewW, kViewH, m); });
            EXPECT_TRUE(same_bytes(expected, out, kViewW * 4)) << describe(m);
        }
    }
    // Spot checks on row 200: pixels 0, 1 keep the picture, 2, 3 are green.
    const Bytes grey(kViewW * kViewH, 90);
    // A separate check with literal positions and bytes, independent of grid_mark and
    // expected_rgba.
    Bytes out(grey.size() * 4);
    mono_convert_rgba(out.data(), grey.data(), kViewW, kViewH, DisplayMarks{true, false, false});
    const uint8_t picture[4] = {90, 90, 90, 1}, green[4] = {0, 255, 0, 1};
    EXPECT_EQ(0, std::memcmp(&out[(200 * kViewW + 1) * 4], picture, 4));
    EXPECT_EQ(0, std::memcmp(&out[(200 * kViewW + 2) * 4], green, 4));
    EXPECT_EQ(0, std::memcmp(&out[(201 * kViewW + 0) * 4], green, 4)); // 450 along the line: colour
    // Column dashes count from the top of the picture: row 3 gives 3 / 2 = 1, odd, so colour; row
    // 4 gives 2, even, so picture.
    EXPECT_EQ(0, std::memcmp(&out[(3 * kViewW + 150) * 4], green, 4));
    EXPECT_EQ(0, std::memcmp(&out[(4 * kViewW + 300) * 4], picture, 4));
}

TEST(MonoConvertRgba, SaturationMarks)
{
    // red tells whether the sample must be marked; otherwise the pixel shows v in all three
    // channels.
    struct Case {
        bool saturated, reversed;
        uint8_t v;
        bool red;
    };
    // Each level is tried with the mark on and off, one step away from it, and in the view where
    // it doesn't count: 0 stays grey in the normal view and 255 in the negative one.
    const Case cases[] = {
        {true, false, 255, true},  {false, false, 255, false}, {true, false, 254, false},
        {true, false, 0, false},   {true, true, 0, true},      {false, true, 0, false},
        {true, true, 1, false},    {true, true, 255, false},
    };
    for (const Case &c : cases) {
        // The sample sits among others at 128 and at odd positions, where
        // the vector blocks and the tail both see it.
        for (int at : {0, 17, 20 * 13 - 1}) {
            // 260 samples are 16 blocks of 16 and a remainder of 4, so index 259 falls into the
            // tail and 17 into the second block.
            Bytes src(20 * 13, 128);
            src[at] = c.v;
            for (auto convert : {mono_convert_rgba, mono_convert_rgba_plain}) {
                const Bytes out = run_into(src.size() * 4, [&](uint8_t *d) {
                    convert(d, src.data(), 20, 13, DisplayMarks{false, c.saturated, c.reversed});
                });
                const uint8_t *px = &out[at * 4];
                const uint8_t want_red[4] = {0, 0, 255, 1}, want_grey[4] = {c.v, c.v, c.v, 1};
                EXPECT_EQ(0, std::memcmp(px, c.red ? want_red : want_grey, 4))
                    << "sample " << int(c.v) << (c.saturated ? " marked" : " unmarked")
                    << (c.reversed ? " negative" : " normal") << " at " << at;
                const uint8_t neighbour[4] = {128, 128, 128, 1};
                // A neighbour must stay grey, so a mark can't spill over. It is the sample before,
                // or the one after when the marked sample is the first.
                EXPECT_EQ(0, std::memcmp(&out[(at == 0 ? 1 : at - 1) * 4], neighbour, 4));
            }
        }
    }
}

TEST(MonoConvertRgba, TinyPicturesStayInsideTheirBuffer)
{
    // At 3 rows the second line is the last row: there is no next row to
    // run on into.
    for (Size s : {Size{1, 1}, Size{2, 2}, Size{3, 3}, Size{4, 3}, Size{7, 5}, Size{17, 13}, Size{33, 4}}) {
        for (const auto &[name, src] : test_frames(s.w, s.h)) {
            // The second line is twice the rounded-down third, not two thirds rounded down: with 5
            // rows the lines are 1 and 2, whereas 2 * 5 / 3 would give 3. Below 3 both lines fall
            // on index 0.
            const GridLines g{{s.h / 3, 2 * (s.h / 3)}, {s.w / 3, 2 * (s.w / 3)}};
            for (DisplayMarks m : all_marks()) {
                const Bytes expected = expected_rgba(src, s.w, s.h, g, m);
                for (auto convert : {mono_convert_rgba, mono_convert_rgba_plain}) {
                    const Bytes out =
                        run_into(expected.size(), [&](uint8_t *d) { convert(d, src.data(), s.w, s.h, m); });
                    EXPECT_TRUE(same_bytes(expected, out, s.w * 4))
                        << s.w << " x " << s.h << ", " << name << ", " << describe(m);
                }
            }
        }
    }
}

TEST(MonoConvertRgba, FastEqualsPlain)
{
    for (const auto &[name, src] : test_frames(kViewW, kViewH))
        for (DisplayMarks m : all_marks()) {
            const Bytes plain = run_into(src.size() * 4, [&](uint8_t *d) {
                mono_convert_rgba_plain(d, src.data(), kViewW, kViewH, m);
            });
            // The destination is also shifted by one byte, so four-byte pixels start at addresses
            // that aren't multiples of four.
            for (size_t offset : {0, 1}) {
                const Bytes fast = run_into(
                    src.size() * 4, [&](uint8_t *d) { mono_convert_rgba(d, src.data(), kViewW, kViewH, m); },
                    offset);
                EXPECT_TRUE(same_bytes(plain, fast, kViewW * 4)) << name << ", " << describe(m);
            }
        }
}

// ------------------------------------------------ RGB with gamma

// The gamma-corrected plane, one pow per sample.
std::vector<int> gamma_plane(const Bytes &src, double gamma)
{
    std::vector<int> g(src.size());
    // The cast truncates instead of rounding, so 254.9 becomes 254. This decides which samples
    // reach 0 or 255 and with that which ones are marked.
    for (size_t i = 0; i < src.size(); ++i)
        g[i] = static_cast<int>(std::pow(src[i] / 255.0, gamma) * 255.0);
    return g;
}

// The grid of the repaint's plane: rows 266 and 532, columns 200 and 400.
const std::vector<Mark> &plane_grid()
{
    // Built on the first call and then shared. expected_rgb asks for it 96 times, for 4 gammas, 3
    // frames and 8 mark settings, and the marks depend on position alone.
    static const std::vector<Mark> marks = [] {
        // 800 / 3 rounds down to 266, and the second row line is twice that, 532 rather than 533.
        const GridLines g{{266, 532}, {200, 400}};
        std::vector<Mark> v(kPlaneW * kPlaneH);
        for (int y = 0; y < kPlaneH; ++y)
            for (int x = 0; x < kPlaneW; ++x)
                v[y * kPlaneW + x] = grid_mark(g, kPlaneW, kPlaneH, x, y);
        return v;
    }();
    return marks;
}

// Takes samples already gamma-corrected, and exactly kPlaneW * kPlaneH of them, since it walks the
// fixed grid of that size.
Bytes expected_rgb(const std::vector<int> &g_plane, DisplayMarks m)
{
    const std::vector<Mark> &grid = plane_grid();
    Bytes out(g_plane.size() * 3);
    for (int y = 0; y < kPlaneH; ++y)
        for (int x = 0; x < kPlaneW; ++x) {
            const Rgb p = expected_pixel(grid[y * kPlaneW + x], g_plane[y * kPlaneW + x], m);
            uint8_t *px = &out[(y * kPlaneW + x) * 3];
            // Three bytes per pixel with red first, the reverse of the channel order in
            // expected_rgba.
            px[0] = uint8_t(p.r);
            px[1] = uint8_t(p.g);
            px[2] = uint8_t(p.b);
        }
    return out;
}

TEST(MonoConvertRgb, GammaGridAndSaturation)
{
    std::vector<std::pair<std::string, Bytes>> frames;
    frames.emplace_back("edge values", edge_frame(kPlaneW, kPlaneH, 9));
    frames.emplace_back("random", random_frame(kPlaneW, kPlaneH, 4));
    // Every sample value in every column position.
    frames.emplace_back("ramp", frame(kPlaneW, kPlaneH, [](int x, int y) { return uint8_t(x + y); }));
    // 1.0 leaves samples as they are, 0.1 lifts sample 1 to 146, and 2.4 pushes dark samples such
    // as 10 down to 0, which adds to the samples marked in the negative view.
    for (double gamma : {1.0, 0.5, 2.4, 0.1})
        for (const auto &[name, src] : frames) {
            // Worked out once per gamma and frame and reused for the eight mark settings, as the
            // marks don't affect the correction.
            const std::vector<int> g_plane = gamma_plane(src, gamma);
            for (DisplayMarks m : all_marks()) {
                const Bytes expected = expected_rgb(g_plane, m);
                const Bytes out =
                    run_into(expected.size(), [&](uint8_t *d) { mono_convert_rgb(d, src.data(), gamma, m); });
                EXPECT_TRUE(same_bytes(expected, out, kPlaneW * 3))
                    << "gamma " << gamma << ", " << name << ", " << describe(m);
            }
        }
}

TEST(MonoConvertRgb, SaturationIsTestedAfterGamma)
{
    struct Case {
        double gamma;
        bool reversed;
        uint8_t v;
        bool red;
        int grey; // what the pixel shows when not red
    };
    const Case cases[] = {
        {1.0, false, 255, true, 0},
        {2.4, false, 255, true, 0},    // 1 ^ gamma stays full scale
        {0.1, false, 254, false, 254}, // 254.9 truncates to 254
        {2.4, true, 10, true, 0},      // 0.107 truncates to 0: black in the negative view
        {1.0, true, 10, false, 10},
        {0.5, true, 0, true, 0},
    };
    for (const Case &c : cases) {
        Bytes src(kPlaneW * kPlaneH, 128);
        // A single sample at column 7 of row 5 differs from the 128 around it. The grid is off, so
        // the position has no influence on its colour.
        src[5 * kPlaneW + 7] = c.v;
        Bytes out(src.size() * 3);
        mono_convert_rgb(out.data(), src.data(), c.gamma, DisplayMarks{false, true, c.reversed});
        const uint8_t *px = &out[(5 * kPlaneW + 7) * 3];
        if (c.red) {
            EXPECT_EQ(px[0], 255);
            EXPECT_EQ(px[1], 0);
            EXPECT_EQ(px[2], 0);
        } else {
            EXPECT_EQ(px[0], c.grey);
            EXPECT_EQ(px[1], c.grey);
            EXPECT_EQ(px[2], c.grey);
        }
    }
}

TEST(MonoConvertRgb, GridLinesByPosition)
{
    const Bytes src(kPlaneW * kPlaneH, 200);
    Bytes out(src.size() * 3);
    // Grid on, saturation off, negative view: the dashes must be blue, and the flat 200 elsewhere
    // can't be mistaken for them.
    mono_convert_rgb(out.data(), src.data(), 1.0, DisplayMarks{true, false, true});
    auto at = [&](int x, int y) { return Rgb{out[(y * kPlaneW + x) * 3], out[(y * kPlaneW + x) * 3 + 1], out[(y * kPlaneW + x) * 3 + 2]}; };
    auto is_blue = [](Rgb p) { return p.r == 0 && p.g == 0 && p.b == 255; };
    // Half the distance along the line decides: 2 gives 1 and 599 gives 299, both odd, so blue.
    // Down column 400, row 799 gives 399, odd, but row 796 gives 398, even. The last two checks
    // lie right beside a line.
    EXPECT_TRUE(is_blue(at(2, 266)));
    EXPECT_TRUE(is_blue(at(599, 532)));
    EXPECT_FALSE(is_blue(at(0, 267))); // 600 along the line: picture
    EXPECT_TRUE(is_blue(at(200, 2)));
    EXPECT_TRUE(is_blue(at(400, 799)));
    EXPECT_FALSE(is_blue(at(400, 800 - 4)));
    EXPECT_FALSE(is_blue(at(201, 3)));
    EXPECT_FALSE(is_blue(at(2, 265)));
}

// ------------------------------------------------------------ gamma

// Values worked out apart from the code (to 50 digits, then cut to a whole
// number, as the tables cut: 0.45 at 128 is 186.99999, so 186), the first
// by hand: (128 / 255) ^ 2.2 = e^(2.2 x ln 0.50196) = e^-1.51633 = 0.21952,
// x 255 = 55.98 -> 55; the 12-bit table reads v x 16 of 4095: (2048 / 4095)
// ^ 2.2 = 0.217755, x 4095 = 891.7 -> 891.
TEST(Gamma, TablesGiveTheFormulasValues)
{
    // v is an 8-bit sample for both tables. The 12-bit one scales it by 16, so 255 enters as 4080
    // of 4095 and doesn't reach full scale: at gamma 2.2 it gives 4062, while the 8-bit table
    // gives 255.
    const struct {
        double gamma;
        int v;
        int out8;  // floor(255 x (v / 255) ^ gamma)
        int out12; // floor(4095 x (16 v / 4095) ^ gamma)
    } cases[] = {
        {2.2, 128, 55, 891},   {2.2, 1, 0, 0},        {2.2, 16, 0, 9},       {2.2, 64, 12, 194},
        {2.2, 200, 149, 2380}, {2.2, 254, 252, 4027}, {2.2, 255, 255, 4062}, {0.45, 1, 21, 337},
        {0.45, 16, 73, 1176},  {0.45, 64, 136, 2194}, {0.45, 128, 186, 2998}, {0.45, 200, 228, 3664},
        {0.45, 254, 254, 4081}, {0.45, 255, 255, 4088}, {1.8, 1, 0, 0},      {1.8, 16, 1, 27},
        {1.8, 64, 21, 337},    {1.8, 128, 73, 1176},  {1.8, 200, 164, 2627}, {1.8, 254, 253, 4039},
        {1.8, 255, 255, 4068}, {2.4, 16, 0, 5},       {2.4, 64, 9, 147},     {2.4, 128, 48, 776},
        {2.4, 200, 142, 2265}, {2.4, 254, 252, 4020}, {2.4, 255, 255, 4059}, {0.1, 1, 146, 2352},
        {0.1, 16, 193, 3103},  {0.1, 64, 222, 3564},  {0.1, 128, 238, 3820}, {0.1, 200, 248, 3995},
        {0.1, 254, 254, 4091}, {0.1, 255, 255, 4093},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "gamma " << c.gamma << " at " << c.v);
        uint8_t t8[256];
        uint16_t t12[256];
        gamma_table_8bit(t8, c.gamma);
        gamma_table_12bit(t12, c.gamma);
        EXPECT_EQ(t8[c.v], c.out8);
        EXPECT_EQ(t12[c.v], c.out12);
        EXPECT_EQ(gamma_sample(uint8_t(c.v), c.gamma), c.out8);
    }
    // Between the worked values: the single-sample form agrees with the
    // table, and both climb with the input and stay in range.
    for (double gamma : {0.1, 0.45, 0.5, 1.0, 1.8, 2.2, 2.4}) {
        SCOPED_TRACE(gamma);
        uint8_t t8[256];
        uint16_t t12[256];
        gamma_table_8bit(t8, gamma);
        gamma_table_12bit(t12, gamma);
        EXPECT_EQ(t8[0], 0);
        EXPECT_EQ(t12[0], 0);
        for (int v = 0; v < 256; ++v) {
            // The tables and the single-sample form must cut the fraction in the same way, or some
            // samples would differ by one.
            EXPECT_EQ(gamma_sample(uint8_t(v), gamma), t8[v]) << v;
            EXPECT_LE(t12[v], 4095) << v;
            // Sample 0 has no predecessor to compare with.
            if (v > 0) {
                // Equal neighbours are allowed because truncation merges dark values: at gamma 2.2
                // both 0 and 1 give 0.
                EXPECT_GE(t8[v], t8[v - 1]) << v;
                EXPECT_GE(t12[v], t12[v - 1]) << v;
            }
        }
    }
}

TEST(Gamma, EdgeValues)
{
    uint8_t t8[256];
    uint16_t t12[256];
    gamma_table_8bit(t8, 1.0);
    gamma_table_12bit(t12, 1.0);
    // Gamma 1 must be exact. As the tables truncate, a product that came out just under a whole
    // number would show here as one too low.
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(t8[v], v);
        EXPECT_EQ(t12[v], 16 * v);
    }
    EXPECT_EQ(t12[255], 4080);
    gamma_table_12bit(t12, 2.4);
    EXPECT_EQ(t12[255], 4059); // (4080 / 4095) ^ 2.4 x 4095 = 4059.09
    EXPECT_EQ(t12[0], 0);
    EXPECT_EQ(gamma_sample(128, 0.5), 180); // sqrt(128 / 255) x 255 = 180.6
    EXPECT_EQ(gamma_sample(128, 2.4), 48);  // 0.502 ^ 2.4 x 255 = 48.4
}

TEST(Gamma, ApplyInPlace)
{
    // 601 samples are 37 blocks of 16 plus 9, so the count ends in a partial block.
    Bytes samples = random_frame(601, 1, 3);
    // apply_gamma overwrites its input, so the formula below needs this copy of the values.
    const Bytes before = samples;
    apply_gamma(samples.data(), samples.size(), 0.7);
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i], static_cast<int>(std::pow(before[i] / 255.0, 0.7) * 255.0)) << i;

    // The formula above, anchored: (64 / 255) ^ 0.7 = e^(0.7 x -1.38239) =
    // 0.37997, x 255 = 96.9 -> 96; (128 / 255) ^ 0.7 x 255 = 157.4 -> 157.
    Bytes worked = {0, 1, 64, 128, 200, 255};
    apply_gamma(worked.data(), worked.size(), 0.7);
    // The parentheses around the list keep the macro from splitting it at its commas. The ends 0
    // and 255 map to themselves, and 1 gives 5.27, cut to 5.
    EXPECT_EQ(worked, (Bytes{0, 5, 96, 157, 215, 255}));
}

} // namespace

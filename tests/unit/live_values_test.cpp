/*
 * Takes exposure, gain and gamma from entry text to value and back, with one table row per text
 * and the results it has to give. A text is parsed first, then clamped, and the clamped value is
 * what gets formatted, so bad text ends at the low end of the range instead of being refused.
 * Gamma travels as a whole number of tenths, 2.4 being 24, while exposure stays a double between
 * 0.001 and 30. The last test hands the clamps values just past each end, without any text.
 */
#include "shell/live_values.h"

#include <gtest/gtest.h>

#include <cmath>

struct UfloatCase {
    const char *text;
    guint fract;
    guint expected;
};

TEST(MjStrUfloat, Table)
{
    // The number is scaled by ten to the power of fract, and surplus decimals are cut, not
    // rounded: "1.25" with 1 gives 12, "1.5" with 3 gives 1500. Too large a number stops at
    // G_MAXUINT.
    const UfloatCase cases[] = {
        {"2.4", 1, 24},    {"2", 1, 20},      {"1.25", 1, 12},  {"", 1, 0},
        {".5", 1, 5},      {"2.4", 0, 0},     {"1.2.3", 1, 12}, {"12abc", 1, 120},
        {"abc", 1, 0},     {"3", 1, 30},      {"0.1", 1, 1},    {"1.5", 3, 1500},
        {"1..5", 1, 15},   {"-2", 1, 0},      {"007", 1, 70},   {"99999999999999", 1, G_MAXUINT},
    };
    for (const UfloatCase &c : cases)
        EXPECT_EQ(mj_str_ufloat(c.text, c.fract), c.expected) << '"' << c.text << "\" fract " << c.fract;
}

TEST(ExposureValues, ParseClampFormat)
{
    // The value handed over keeps its digits and only the shown text is rounded: 0.0104 shows as
    // 0.010.
    struct {
        const char *text;
        const char *shown;
        double handed_over;
    } const cases[] = {
        {"45", "30.000", 30.0},     {"0", "0.001", 0.001},     {"0.25", "0.250", 0.25},
        {"", "0.001", 0.001},       {"abc", "0.001", 0.001},   {"-3", "0.001", 0.001},
        {"30", "30.000", 30.0},     {"0.0104", "0.010", 0.0104}, {"nan", "0.001", 0.001},
        {"1e9", "30.000", 30.0},
    };
    for (const auto &c : cases) {
        const double v = clamp_exposure(parse_exposure(c.text));
        EXPECT_DOUBLE_EQ(v, c.handed_over) << c.text;
        EXPECT_EQ(format_exposure(v), c.shown) << c.text;
    }
}

TEST(GainValues, ParseWithCPrefixesAndClamp)
{
    // A leading 0 means octal, so "010" is 8 and "09" stops before the 9 and gives 0.
    struct {
        const char *text;
        int parsed;
        int clamped;
    } const cases[] = {
        {"100", 100, 100},  {"0x10", 16, 16},    {"010", 8, 8},     {"300", 300, 255},
        {"", 0, 0},         {"abc", 0, 0},       {"-5", -5, 0},     {"255", 255, 255},
        {"0", 0, 0},        {"09", 0, 0},
        // Too large for 32 bits: saturated, never wrapped to a small number.
        {"2147483648", G_MAXINT, 255},           {"4294967295", G_MAXINT, 255},
        {"4294967300", G_MAXINT, 255},           {"0x100000004", G_MAXINT, 255},
        {"99999999999999999999999", G_MAXINT, 255}, {"-4294967300", G_MININT, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_gain(c.text), c.parsed) << c.text;
        EXPECT_EQ(clamp_gain(parse_gain(c.text)), c.clamped) << c.text;
    }
    EXPECT_EQ(format_gain(7), "7");
}

TEST(GammaValues, ClampAndFormat)
{
    struct {
        const char *text;
        const char *shown;
    } const cases[] = {
        {"2.4", "2.4"}, {"3", "2.4"}, {"0", "0.1"}, {"0.1", "0.1"}, {"", "0.1"},
        {"1", "1.0"},   {"1.25", "1.2"}, {"99999999999", "2.4"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_gamma(clamp_gamma(parse_gamma(c.text))), c.shown) << c.text;
}

TEST(Clamps, RangeEnds)
{
    EXPECT_DOUBLE_EQ(clamp_exposure(0.0009), 0.001);
    EXPECT_DOUBLE_EQ(clamp_exposure(30.0001), 30.0);
    EXPECT_DOUBLE_EQ(clamp_exposure(INFINITY), 30.0);
    EXPECT_EQ(clamp_gain(-1), 0);
    EXPECT_EQ(clamp_gain(256), 255);
    // Cut to 32 bits this sum would turn negative and clamp to 0 instead of 255.
    EXPECT_EQ(clamp_gain(2147483647LL + 10), 255);
    EXPECT_EQ(clamp_gamma(25), 24);
    EXPECT_EQ(clamp_gamma(-3), 1);
    EXPECT_EQ(clamp_gamma(2147483647LL + 1), 24);
}

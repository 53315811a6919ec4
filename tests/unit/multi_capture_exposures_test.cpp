// The bracketed exposures of a multiple capture, in frame order, with their
// clamps and the labels under the thumbnails.
#include <gtest/gtest.h>

#include "acquisition/capture.h"

#include <array>
#include <string>

namespace {

struct SeriesCase {
    double base;
    int interval;
    std::array<double, kMultiCaptureFrames> exposures;
    std::array<const char *, kMultiCaptureFrames> labels;
};

const SeriesCase kCases[] = {
    {1.0, 20, {1.0, 0.8, 0.6, 1.6, 1.4, 1.2}, {"1.000s", "0.800s", "0.600s", "1.600s", "1.400s", "1.200s"}},
    // 1 - 2r is 0: clamped up to the shortest exposure.
    {0.01, 50, {0.01, 0.005, 0.001, 0.025, 0.02, 0.015}, {"0.010s", "0.005s", "0.001s", "0.025s", "0.020s", "0.015s"}},
    // 62.5, 50 and 37.5 are clamped down to the longest.
    {25.0, 50, {25.0, 12.5, 0.001, 30.0, 30.0, 30.0}, {"25.000s", "12.500s", "0.001s", "30.000s", "30.000s", "30.000s"}},
    {2.0, 0, {2.0, 2.0, 2.0, 2.0, 2.0, 2.0}, {"2.000s", "2.000s", "2.000s", "2.000s", "2.000s", "2.000s"}},
    {0.001, 50, {0.001, 0.001, 0.001, 0.0025, 0.002, 0.0015}, {"0.001s", "0.001s", "0.001s", "0.003s", "0.002s", "0.002s"}},
    {30.0, 10, {30.0, 27.0, 24.0, 30.0, 30.0, 30.0}, {"30.000s", "27.000s", "24.000s", "30.000s", "30.000s", "30.000s"}},
};

std::string label(double exposure)
{
    char text[32];
    snprintf(text, sizeof text, kSeriesLabelFormat, exposure);
    return text;
}

} // namespace

TEST(MultiCaptureExposures, FrameOrderStepsAndClamps)
{
    for (const SeriesCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "base " << c.base << " s, interval " << c.interval << " %");
        double out[kMultiCaptureFrames];
        multi_capture_exposures(c.base, c.interval, out);
        for (int i = 0; i < kMultiCaptureFrames; i++) {
            EXPECT_NEAR(out[i], c.exposures[i], 1e-12) << "frame " << i;
            EXPECT_EQ(label(out[i]), c.labels[i]) << "frame " << i;
        }
    }
}

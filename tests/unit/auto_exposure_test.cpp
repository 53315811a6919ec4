// The automatic exposure's search against scenes of a linear sensor: each
// scene x start exposure must end at the exposure that puts the band's
// 99.9th percentile at 85 % of full scale, and the frame taken there,
// measured here on its own 12-bit samples, must meet that target.
#include "camera/exposure_search.h"
#include "sim/frame_generator.h"
#include "sim/virtual_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1600, kHeight = 1200;
constexpr double kDark = 24.0;

// Light of each sample at brightness 1, in 12-bit units above the dark level.
struct Scene {
    std::string name;
    std::vector<double> light;
};

Scene standard_gel()
{
    Scene s{"standard gel", std::vector<double>(size_t(kWidth) * kHeight)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            s.light[size_t(y) * kWidth + x] = frame_generator_scene_level(x, y);
    return s;
}

Scene faint_gel()
{
    Scene s = standard_gel();
    s.name = "faint gel";
    for (double &v : s.light)
        v *= 0.02;
    return s;
}

// One spot of 0.01 % of the samples, far brighter than anything else: it
// may saturate, it must not set the exposure.
Scene saturating_spot()
{
    Scene s = standard_gel();
    s.name = "saturating spot";
    const int side = 14; // 196 samples of 1 920 000
    for (int y = 600; y < 600 + side; ++y)
        for (int x = 800; x < 800 + side; ++x)
            s.light[size_t(y) * kWidth + x] = 400000.0;
    return s;
}

Scene all_dark()
{
    return Scene{"all dark", std::vector<double>(size_t(kWidth) * kHeight, 0.0)};
}

// A frame as the sensor gives it: dark level, light, a little read noise,
// clipped at full scale.
std::vector<uint16_t> frame_12bit(const Scene &scene, double seconds)
{
    const double b = virtual_camera_brightness(seconds, 0);
    std::vector<uint16_t> out(scene.light.size());
    uint32_t noise = 12345;
    for (size_t i = 0; i < out.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double n = static_cast<double>(noise >> 28) - 7.5; // +-8
        const double v = kDark + scene.light[i] * b + n;
        out[i] = static_cast<uint16_t>(std::min(4095.0, std::max(0.0, std::round(v))));
    }
    return out;
}

std::vector<uint8_t> live_frame(const std::vector<uint16_t> &frame)
{
    std::vector<uint8_t> out(frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
        out[i] = static_cast<uint8_t>(frame[i] >> 4);
    return out;
}

double percentile(std::vector<uint16_t> v, double p)
{
    const size_t k = static_cast<size_t>(std::ceil(p * v.size())) - 1;
    std::nth_element(v.begin(), v.begin() + k, v.end());
    return v[k];
}

// The exposure worked out from the scene itself: the 99.9th percentile of
// its light at the target, as the entry keeps it.
double expected_exposure(const Scene &scene)
{
    std::vector<double> light = scene.light;
    const size_t k = static_cast<size_t>(std::ceil(0.999 * light.size())) - 1;
    std::nth_element(light.begin(), light.begin() + k, light.end());
    if (light[k] <= 0.0)
        return 30.0;
    const double brightness = (0.85 * 4095.0 - kDark) / light[k];
    return brightness / virtual_camera_brightness(1.0, 0);
}

struct Result {
    ExposureStep step;
    int measurements = 0;
};

Result search(const Scene &scene, double start)
{
    ExposureSearch s = start_exposure_search(start, kDark);
    Result r;
    for (int guard = 0; guard < 20; ++guard) {
        const std::vector<uint8_t> frame = live_frame(frame_12bit(scene, s.exposure));
        r.step = next_exposure_step(s, measure_band_8bit(frame.data(), kWidth, kHeight, kWidth));
        r.measurements = s.measurements;
        if (r.step.outcome != ExposureOutcome::Measure)
            break;
    }
    return r;
}

TEST(AutoExposureSearch, EachSceneFromEachStartEndsAtItsTarget)
{
    const Scene scenes[] = {standard_gel(), faint_gel(), saturating_spot(), all_dark()};
    const double starts[] = {0.001, 0.1, 5.0};
    for (const Scene &scene : scenes) {
        const double expected = expected_exposure(scene);
        for (double start : starts) {
            SCOPED_TRACE(scene.name + " from " + std::to_string(start) + " s");
            const Result r = search(scene, start);
            EXPECT_LE(r.measurements, 6);
            if (scene.name == "all dark") {
                EXPECT_EQ(r.step.outcome, ExposureOutcome::TooDark);
                EXPECT_EQ(r.step.exposure, 30.0);
                continue;
            }
            ASSERT_EQ(r.step.outcome, ExposureOutcome::Found);
            // The entry keeps milliseconds: a result can be no nearer than
            // half of one.
            EXPECT_NEAR(r.step.exposure, expected, std::max(0.05 * expected, 0.0005)) << "expected " << expected;
            EXPECT_EQ(r.step.exposure, std::round(r.step.exposure * 1000.0) / 1000.0);

            const std::vector<uint16_t> still = frame_12bit(scene, r.step.exposure);
            const double p999 = percentile(still, 0.999);
            EXPECT_GE(p999, 0.75 * 4095.0);
            EXPECT_LE(p999, 0.95 * 4095.0);
            const size_t full = std::count(still.begin(), still.end(), uint16_t(4095));
            EXPECT_LE(static_cast<double>(full) / still.size(), 0.0005);
        }
    }
}

// A band saturating even at the shortest exposure, or dark at the longest,
// ends there with its own outcome; the fixed steps; the budget of frames.
TEST(AutoExposureSearch, LimitsAndBudget)
{
    const ExposureMeasure saturated{4088.0, 4088.0, 0.5};
    const ExposureMeasure slightly_saturated{4088.0, 4088.0, 0.001};
    const ExposureMeasure dark{30.0, 31.0, 0.0};

    ExposureSearch s = start_exposure_search(0.001, kDark);
    ExposureStep step = next_exposure_step(s, saturated);
    EXPECT_EQ(step.outcome, ExposureOutcome::TooBright);
    EXPECT_EQ(step.exposure, 0.001);

    // A search begins no longer than 0.1 s, whatever the exposure in force.
    EXPECT_EQ(start_exposure_search(5.0, kDark).exposure, 0.1);
    EXPECT_EQ(start_exposure_search(0.05, kDark).exposure, 0.05);

    s = ExposureSearch{30.0, 0, kDark};
    step = next_exposure_step(s, dark);
    EXPECT_EQ(step.outcome, ExposureOutcome::TooDark);
    EXPECT_EQ(step.exposure, 30.0);

    // Over 5 % saturated: an eighth; a little: a half; dark: 16 times.
    s = ExposureSearch{4.0, 0, kDark};
    EXPECT_EQ(next_exposure_step(s, saturated).exposure, 0.5);
    EXPECT_EQ(next_exposure_step(s, slightly_saturated).exposure, 0.25);
    EXPECT_EQ(next_exposure_step(s, dark).exposure, 4.0);
    // Clamped to the entry's range on the way.
    EXPECT_EQ(next_exposure_step(s, dark).exposure, 30.0);

    // Six frames that never settle: given up, never a seventh.
    s = ExposureSearch{10.0, 0, kDark};
    for (int i = 1; i <= 6; ++i) {
        step = next_exposure_step(s, i % 2 ? saturated : dark);
        EXPECT_EQ(step.outcome, i < 6 ? ExposureOutcome::Measure : ExposureOutcome::GaveUp) << i;
    }
}

TEST(AutoExposureSearch, EntryExposureClampsAndRounds)
{
    EXPECT_EQ(entry_exposure(0.0), 0.001);
    EXPECT_EQ(entry_exposure(0.0004), 0.001);
    EXPECT_EQ(entry_exposure(0.8504), 0.85);
    EXPECT_EQ(entry_exposure(45.0), 30.0);
}

} // namespace

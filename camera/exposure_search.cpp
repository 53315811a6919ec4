#include "camera/exposure_search.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the few samples above the 99.95th percentile below full scale with
// room for the noise, when they are not real saturation yet.
constexpr double kBelowFullScale = 0.97 * kAutoExposureFullScale;
// A frame too dark to scale from is taken again this much longer.
constexpr double kDarkFactor = 16.0;
// The live frames carry eight bits: a frame this dim scales with a few
// percent of error, so the frame at the estimate is measured once more.
constexpr double kDim = 0.25 * kAutoExposureFullScale;

bool at_shortest(double e)
{
    return e <= kAutoExposureMin;
}

bool at_longest(double e)
{
    return e >= kAutoExposureMax;
}

} // namespace

double entry_exposure(double seconds)
{
    const double clamped = std::min(kAutoExposureMax, std::max(kAutoExposureMin, seconds));
    return std::max(kAutoExposureMin, std::round(clamped * 1000.0) / 1000.0);
}

ExposureSearch start_exposure_search(double start_exposure, double dark_level)
{
    ExposureSearch search;
    search.exposure = entry_exposure(std::min(start_exposure, kAutoExposureFirstMax));
    search.dark_level = dark_level;
    return search;
}

ExposureStep next_exposure_step(ExposureSearch &search, const ExposureMeasure &m)
{
    search.measurements++;
    const double e = search.exposure;
    const double dark = search.dark_level;
    double next;

    if (m.saturated_fraction > kAutoExposureSaturatedAllowed) {
        if (at_shortest(e))
            return {ExposureOutcome::TooBright, kAutoExposureMin};
        next = e / (m.saturated_fraction > kAutoExposureSaturatedMuch ? 8.0 : 2.0);
    } else if (m.p999 < kAutoExposureDark) {
        if (at_longest(e))
            return {ExposureOutcome::TooDark, kAutoExposureMax};
        next = e * kDarkFactor;
    } else {
        // Linear above the dark level: one step to the target, held back
        // where the brightest few samples would otherwise saturate.
        double found = e * (kAutoExposureTarget - dark) / std::max(1.0, m.p999 - dark);
        if (m.p9995 > m.p999)
            found = std::min(found, e * (kBelowFullScale - dark) / std::max(1.0, m.p9995 - dark));
        found = entry_exposure(found);
        if (m.p999 >= kDim || search.measurements >= kAutoExposureMeasurements || found == e)
            return {ExposureOutcome::Found, found};
        search.exposure = found;
        return {ExposureOutcome::Measure, found};
    }

    next = entry_exposure(next);
    if (search.measurements >= kAutoExposureMeasurements)
        return {ExposureOutcome::GaveUp, next};
    search.exposure = next;
    return {ExposureOutcome::Measure, next};
}

ExposureMeasure measure_band_8bit(const uint8_t *first_row, int width, int rows, int stride)
{
    ExposureMeasure m;
    if (first_row == nullptr || width <= 0 || rows <= 0)
        return m;
    size_t histogram[256] = {};
    for (int r = 0; r < rows; ++r) {
        const uint8_t *row = first_row + static_cast<size_t>(r) * stride;
        for (int x = 0; x < width; ++x)
            histogram[row[x]]++;
    }
    const size_t total = static_cast<size_t>(width) * rows;
    // An 8-bit sample v stands for the 12-bit ones from 16 v to 16 v + 15:
    // its middle is its level.
    auto percentile = [&](double p) {
        const size_t above = static_cast<size_t>(std::floor(total * (1.0 - p)));
        size_t seen = 0;
        for (int v = 255; v >= 0; --v) {
            seen += histogram[v];
            if (seen > above)
                return v * 16.0 + 8.0;
        }
        return 8.0;
    };
    m.p999 = percentile(0.999);
    m.p9995 = percentile(0.9995);
    m.saturated_fraction = static_cast<double>(histogram[255]) / total;
    return m;
}

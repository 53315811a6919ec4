// The automatic exposure's decisions, without a device or a toolkit: what
// a measured frame says about the exposure it was taken at, and the next
// exposure to try or the one found.
//
// The sensor is linear in exposure above its dark level, so a frame that is
// neither dark nor saturated gives the exposure in one step (a dim one,
// under a quarter of full scale, is measured once more at the estimate:
// the live frames' eight bits leave it a few percent uncertain); a saturated
// frame says only that the exposure is too long, and a dark one only that
// it is too short, so those are stepped by fixed factors and measured again.
#pragma once

#include <cstddef>
#include <cstdint>

// The levels of one frame's band, in 12-bit units (0 to 4095).
struct ExposureMeasure {
    double p999 = 0.0;               // the 99.9th percentile
    double p9995 = 0.0;              // the 99.95th percentile
    double saturated_fraction = 0.0; // of the samples at full scale
};

constexpr double kAutoExposureFullScale = 4095.0;
// The brightest real signal lands just below saturation.
constexpr double kAutoExposureTarget = 0.85 * kAutoExposureFullScale;
// No more of the band than this may sit at full scale.
constexpr double kAutoExposureSaturatedAllowed = 0.0005;
// Over this much at full scale the exposure is far too long.
constexpr double kAutoExposureSaturatedMuch = 0.05;
// Under this 99.9th percentile the frame is too dark to scale from.
constexpr double kAutoExposureDark = 0.05 * kAutoExposureFullScale;
constexpr double kAutoExposureMin = 0.001, kAutoExposureMax = 30.0; // seconds
constexpr int kAutoExposureMeasurements = 6;
// What the cabinet's sensor reads without light (its black level), 12-bit.
constexpr double kSensorDarkLevel = 24.0;
// The first frame is taken no longer than this: a search from a long
// exposure would otherwise wait that long for a frame that is most likely
// saturated, and a shorter first frame still scales up in one step.
constexpr double kAutoExposureFirstMax = 0.1;

enum class ExposureOutcome {
    Measure,   // measure a frame at `exposure` next
    Found,     // `exposure` is the result
    TooBright, // saturated even at the shortest exposure (`exposure`)
    TooDark,   // dark even at the longest exposure (`exposure`)
    GaveUp,    // no result within the measurements allowed
};

struct ExposureStep {
    ExposureOutcome outcome = ExposureOutcome::Measure;
    double exposure = 0.0;
};

// One search, from its start exposure.
struct ExposureSearch {
    double exposure = 0.0;  // what the frame being measured was taken at
    int measurements = 0;   // frames measured so far
    double dark_level = 0.0; // what the sensor reads without light, 12-bit
};

// Starts from the exposure in force (at most kAutoExposureFirstMax).
ExposureSearch start_exposure_search(double start_exposure, double dark_level);
// The step after a frame measured at search.exposure; a Measure step moves
// search.exposure to the next exposure.
ExposureStep next_exposure_step(ExposureSearch &search, const ExposureMeasure &measure);

// An exposure as the exposure entry keeps it: within 0.001 to 30 s, to
// three decimals.
double entry_exposure(double seconds);

// The band of an 8-bit frame (the top eight bits of the 12-bit samples)
// measured in 12-bit units: `rows` rows of `width` samples, `stride` bytes
// apart.
ExposureMeasure measure_band_8bit(const uint8_t *first_row, int width, int rows, int stride);

// The picture the simulated camera sees: a fluorescent electrophoresis gel,
// as the sensor lies (landscape, 1600 x 1200), so the engine's quarter turn
// shows. configure() picks the frame layout, generate() writes one frame.
//
// In portrait terms (after the engine's counter-clockwise turn: sensor
// column x is portrait row 1599 - x, sensor row y is portrait column y) the
// gel stands upright: wells near the top, eleven lanes running down, the
// size ladder in the leftmost lane, and a full-scale orientation tab at the
// left edge of the upper part of the visible band. On the sensor the lanes
// are therefore horizontal strips, the wells at the right.
//
// Levels are 12-bit: "Y12 " frames carry them as they are, "GREY" frames
// carry the top eight bits, so an 8-bit sample is the 12-bit one over 16.
// Not thread-safe: the simulated device calls in under its own lock.
#pragma once

#include <cstdint>

struct SimFrameFormat {
    uint32_t pixelformat = 0; // V4L2_PIX_FMT_GREY or V4L2_PIX_FMT_Y12
    uint32_t width = 0, height = 0;
    uint32_t bytesperline = 0, sizeimage = 0;
};

constexpr int kSimSensorWidth = 1600, kSimSensorHeight = 1200;
constexpr int kSimFullScale = 4095;
// What every sample reads before light and noise, in 12-bit units.
constexpr int kSimDarkLevel = 24;

// The orientation tab, in sensor coordinates (inclusive): portrait rows 440
// to 639, columns 4 to 35. At brightness 1 it sits at full scale.
constexpr int kSimMarkX0 = 960, kSimMarkX1 = 1159;
constexpr int kSimMarkY0 = 4, kSimMarkY1 = 35;

// Lanes, in sensor rows: lane i covers rows kSimLaneY0 + i x kSimLanePitch
// to that plus kSimLaneWidth - 1. Lane 0 (the top rows) is the ladder.
constexpr int kSimLanes = 11;
constexpr int kSimLaneY0 = 72, kSimLanePitch = 96, kSimLaneWidth = 80;
// The ladder's twelve bands, in sensor columns, the brightest one listed
// separately (its reference band).
constexpr int kSimLadderBands = 12;
int sim_ladder_band_x(int k);
constexpr int kSimLadderReferenceBand = 5;

// Chooses the layout of the frames to come. Builds the scene on first use
// (a few tens of milliseconds) and keeps it for the process.
void frame_generator_configure(const SimFrameFormat &format);

// Writes one frame of the configured layout (sizeimage bytes) at the given
// brightness: 1 is the reference exposure, light scales linearly, samples
// saturate at full scale. The read noise is chosen by the sequence number,
// so one (brightness, sequence) always gives the same frame.
//
// The scene is scaled once per brightness and format and kept; a frame is
// then a copy with the noise added, a few hundred microseconds.
void frame_generator_generate(uint8_t *dest, double brightness, uint32_t sequence);

// The same frame through plain loops: the reference the fast path is
// checked against.
void frame_generator_generate_plain(uint8_t *dest, double brightness, uint32_t sequence);

// The scene's light at a sensor sample at brightness 1, in 12-bit units
// above the dark level (before clipping and noise).
double frame_generator_scene_level(int x, int y);

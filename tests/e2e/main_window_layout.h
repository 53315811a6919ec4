// Where the main window's controls lie on the 800 x 600 screen, as the
// end-to-end tests touch and watch them.
#pragma once

#include "tests/e2e/x_session.h"

// The middles of the right panel's function buttons (137 wide from x 643).
constexpr int kFreezeX = 643 + 68, kFreezeY = 128 + 32;
constexpr int kCaptureX = 643 + 68, kCaptureY = 195 + 32;
constexpr int kLoadX = 643 + 68, kLoadY = 325 + 32;
constexpr int kPrintX = 643 + 68, kPrintY = 391 + 33;
constexpr int kSystemX = 643 + 68, kSystemY = 458 + 32;

// The camera area, which changes with every frame, and the panels beside it.
constexpr Area kCameraArea = {175, 0, 450, 600};
constexpr Area kLeftPanel = {0, 0, 175, 600};
constexpr Area kRightPanel = {625, 0, 175, 600};

// Buttons found in screenshots. The toolkit draws the dialogs' children
// into their top-level windows (no X window of their own), and the dialogs
// the probe does not report (the preview, the series, the PLC questions)
// stand on their own background colour: their buttons are the runs of other
// pixels across a row.
#pragma once

#include "tests/e2e/x_session.h"

#include <array>
#include <climits>
#include <cstddef>
#include <vector>

// Runs of pixels other than `background` along row y of the area (2 pixels
// in from its sides), between min_length and max_length long: their starts
// and lengths.
std::vector<std::array<int, 2>> runs_in_row(const Screenshot &shot, const Area &area, int y, Rgb background,
                                            int min_length, int max_length = INT_MAX);

// The dialog's buttons stand on its background at its bottom: the lowest
// row of its last 80 crossing exactly `count` button-wide runs (40 pixels
// or more, at most max_length). Touches the middle of run `which` (0 from
// the left); FALSE when there is no such row.
bool touch_drawn_button(const XSession &x, const Screenshot &shot, const Area &window, Rgb background, size_t count,
                        size_t which, int max_length = INT_MAX);

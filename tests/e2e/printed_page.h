// A spooled page set beside the camera area it was printed from.
#pragma once

#include "tests/e2e/x_session.h"
#include "tests/support/spooled_job.h"

// The picture rows of a page printed from the camera area at the 50 % mask
// (1280 x 853) against the band the area showed (its middle half), both
// reduced to 45 x 30 cells of mean grey: their correlation and their mean
// difference. A live frame moves on a little (read noise, the time
// stamp), so the same picture is close, not equal.
struct Likeness {
    double correlation = 0, mean_difference = 0;
};
Likeness compare_with_screen(const SpooledJob &job, const Screenshot &shot);

// The foot of the camera area, where the main window's notes show, and
// the note's look there: white text on black (the mask's grey otherwise).
constexpr Area kNoteStrip = {175, 520, 450, 80};
bool note_shown(const Screenshot &shot);

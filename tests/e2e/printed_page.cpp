/*
 * Judges from pixels whether a printed page shows the same picture as the screen, and whether a
 * note is up. Page and screen band are cut into the same grid, and the cell means are compared in
 * pairs, so their different sizes do not matter.
 */
#include "tests/e2e/printed_page.h"

#include <cmath>
#include <vector>

namespace {

constexpr int kAreaX = 175, kAreaW = 450, kBandTop = 150, kBandRows = 300;
constexpr int kHeadWidth = 1280, kPictureRows = 853;

} // namespace

Likeness compare_with_screen(const SpooledJob &job, const Screenshot &shot)
{
    constexpr int kCols = 45, kRows = 30;
    std::vector<double> printed, shown;
    for (int cy = 0; cy < kRows; ++cy)
        for (int cx = 0; cx < kCols; ++cx) {
            double sum = 0;
            int n = 0;
            // Multiplying before dividing leaves no gaps: rows 0 to 27, then 28 to 55, with the
            // last cell ending at 853, above the white padding.
            for (int y = cy * kPictureRows / kRows; y < (cy + 1) * kPictureRows / kRows; ++y)
                for (int x = cx * kHeadWidth / kCols; x < (cx + 1) * kHeadWidth / kCols; ++x, ++n)
                    sum += job.at(x, y);
            printed.push_back(sum / n);
            sum = 0;
            n = 0;
            for (int y = kBandTop + cy * kBandRows / kRows; y < kBandTop + (cy + 1) * kBandRows / kRows; ++y)
                for (int x = kAreaX + cx * kAreaW / kCols; x < kAreaX + (cx + 1) * kAreaW / kCols; ++x, ++n)
                    sum += shot.at(x, y).g;
            shown.push_back(sum / n);
        }
    const double n = double(printed.size());
    double mp = 0, ms = 0;
    for (size_t i = 0; i < printed.size(); ++i) {
        mp += printed[i] / n;
        ms += shown[i] / n;
    }
    double cov = 0, vp = 0, vs = 0, diff = 0;
    for (size_t i = 0; i < printed.size(); ++i) {
        cov += (printed[i] - mp) * (shown[i] - ms);
        vp += (printed[i] - mp) * (printed[i] - mp);
        vs += (shown[i] - ms) * (shown[i] - ms);
        diff += std::fabs(printed[i] - shown[i]) / n;
    }
    // Correlation ignores an even shift in brightness; the mean difference catches it.
    return Likeness{cov / std::sqrt(vp * vs), diff};
}

bool note_shown(const Screenshot &shot)
{
    const Area &a = kNoteStrip;
    // The mask's grey is 47, not 0, so it adds nothing to the black count.
    return shot.count(Rgb{0, 0, 0}, a.x, a.y, a.width, a.height) > 5000 &&
           shot.count(Rgb{255, 255, 255}, a.x, a.y, a.width, a.height) > 100;
}

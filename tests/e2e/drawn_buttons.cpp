/*
 * Finds buttons by scanning a screenshot's rows upward from the window's bottom and touches one in
 * the first row whose run count matches.
 */
#include "tests/e2e/drawn_buttons.h"

#include <algorithm>

std::vector<std::array<int, 2>> runs_in_row(const Screenshot &shot, const Area &area, int y, Rgb background,
                                            int min_length, int max_length)
{
    std::vector<std::array<int, 2>> runs;
    if (y < 0 || y >= shot.height)
        return runs;
    int start = -1;
    // The last column is never inside, so a run still open there gets closed: with x 0 and width
    // 100, columns 2 to 97 are compared and 98 only closes.
    for (int x = area.x + 2; x <= area.x + area.width - 2; x++) {
        const bool inside = x < area.x + area.width - 2 && x >= 0 && x < shot.width && !(shot.at(x, y) == background);
        if (inside && start < 0)
            start = x;
        if (!inside && start >= 0) {
            if (x - start >= min_length && x - start <= max_length)
                runs.push_back({start, x - start});
            start = -1;
        }
    }
    return runs;
}

bool touch_drawn_button(const XSession &x, const Screenshot &shot, const Area &window, Rgb background, size_t count,
                        size_t which, int max_length)
{
    for (int y = std::min(window.y + window.height, shot.height) - 3; y > window.y + window.height - 80 && y > window.y;
         y--) {
        const auto runs = runs_in_row(shot, window, y, background, 40, max_length);
        if (runs.size() == count && which < count) {
            // Rows are tried from below, so y lies near the buttons' lower edge; 6 pixels up moves
            // the touch further in.
            x.click(runs[which][0] + runs[which][1] / 2, y - 6);
            return true;
        }
    }
    return false;
}

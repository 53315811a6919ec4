/*
 * Turns an image's size into its place in the window by one aspect-ratio test, without any state.
 */
#include "editor/display_fit.h"

#include <algorithm>

DisplayFit display_fit(int w, int h)
{
    DisplayFit fit{};
    if (w <= 0 || h <= 0)
        return DisplayFit{0, 0, 1, 1};
    if (double(w) / h > 439.0 / 577.0) {
        fit.width = 439;
        // 1600 x 1200 gives 439 x 329, at y 155.
        fit.height = std::max(1, int(double(h) * 439 / w));
        fit.x = 30;
        fit.y = int((640 - fit.height) * 0.5);
    } else {
        fit.width = std::max(1, int(double(w) * 577 / h));
        fit.height = 540;
        fit.x = int((500 - fit.width) * 0.5);
        fit.y = 48;
    }
    return fit;
}

// Where and how large the editing window shows an image of w x h pixels:
// wide images fill 439 pixels across, tall ones are 540 high.
#pragma once

struct DisplayFit {
    int x, y, width, height;
};

// Wider than 439 : 577: 439 wide and in proportion, centred in 640 rows;
// otherwise the width that a height of 577 would take, shown 540 high and
// centred in 500 columns (tall images look a little wider than they are;
// the crop and text mappings use the shown size, so they stay exact).
DisplayFit display_fit(int w, int h);

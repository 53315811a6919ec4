// Where the numeric keypad's keys lie once its window is on the screen.
#pragma once

// Keypad keys by row and column of its 4 x 4 table, in window coordinates.
// The table fills the window below the frame label and the display line;
// the digit columns are as wide as their keys (43 pixels), the last one
// (AC, CANCEL, OK) takes the rest.
//
// The exposure entry's keypad has a fifth row below them, one key AUTO
// across the window, 40 pixels high: the window is that much taller and
// the four rows lie where they always do.
struct KeypadGeometry {
    int x, y, width, height;
    static constexpr int kPlainHeight = 250, kAutoRow = 40;
    bool has_auto_row() const { return height >= kPlainHeight + kAutoRow; }
    int auto_x() const { return x + width / 2; }
    int auto_y() const { return y + height - 15 - kAutoRow / 2; }
    int key_x(int column) const
    {
        const int left = 18, right = 17, digit = 43;
        if (column < 3)
            return x + left + digit * column + digit / 2;
        return x + left + 3 * digit + (width - left - right - 3 * digit) / 2;
    }
    int key_y(int row) const
    {
        const int top = 65, bottom = height - 15 - (has_auto_row() ? kAutoRow : 0);
        return y + top + (bottom - top) * (2 * row + 1) / 8;
    }
    // The row and column of a digit or the point (OK is at 2, 3).
    static bool key_of(char c, int &row, int &column)
    {
        switch (c) {
        case '7': row = 0, column = 0; return true;
        case '8': row = 0, column = 1; return true;
        case '9': row = 0, column = 2; return true;
        case '4': row = 1, column = 0; return true;
        case '5': row = 1, column = 1; return true;
        case '6': row = 1, column = 2; return true;
        case '1': row = 2, column = 0; return true;
        case '2': row = 2, column = 1; return true;
        case '3': row = 2, column = 2; return true;
        case '0': row = 3, column = 0; return true;
        case '.': row = 3, column = 2; return true;
        default: return false;
        }
    }
};

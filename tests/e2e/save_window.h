// Touches on the program's save window: its 800 x 436 layout centred in
// its top-level's width, with the same border above it.
#pragma once

#include "saving/keyboard_keys.h"
#include "tests/e2e/x_session.h"

#include <string>

// A place in the layout.
struct Spot {
    int x, y;
};

// The middle of the picture keyboard's key with this text: its pictures are
// 50 x 50, Back's 104 x 50.
constexpr Spot key_middle(const char *text)
{
    const KeyboardKey *key = keyboard_key(text);
    return {key->x + (key->text == keyboard_text_back ? 52 : 25), key->y + 25};
}

constexpr Spot kSaveNameEntry = {50 + 360, 120 + 12};
constexpr Spot kSaveTiff = {460 + 8, 150 + 9}, kSavePng = {540 + 8, 170 + 8}, kSaveSixteenBit = {620 + 8, 170 + 9};
constexpr Spot kSaveButton = {600 + 20, 400 + 12}, kSaveCancel = {700 + 20, 400 + 12};
// The default title the program starts with, stamped and used as the name.
constexpr int kDefaultNameLength = 11; // "XELTA IMAGE"

// From the live view: touches Capture, answers the preview with Save (its
// mnemonic, Alt+S) and waits for the save window at (0, 1). "" with the save
// window and its area set, else what did not come.
std::string capture_to_save_window(const XSession &x, Window main, int preview_timeout_ms, int window_timeout_ms,
                                   Window &window, Area &area);

class SaveWindowTouches {
public:
    // `window` is the save window's top-level as the X server places it.
    SaveWindowTouches(const XSession &x, const Area &window);
    // The layout found inside the top-level: as wide, within a thin border.
    bool fits() const { return width_ >= 800 && border_ < 20; }
    int border() const { return border_; }

    // A touch of anything but a key, and the window drawn again after it
    // (at most a second: a touch that closes it is waited for by the caller).
    void touch(Spot s) const;
    // A touch of a key, held apart from the next: a key shows pressed for
    // 100 ms and drops touches meanwhile.
    void press_key(Spot s) const;
    // `backs` touches of Back, then the keys of `text`; touches in a row are
    // moved a few pixels apart so each is a motion of its own. FALSE (and
    // nothing touched) when a character has no key.
    bool type_name(const std::string &text, int backs) const;

private:
    const XSession &x_;
    int ox_ = 0, oy_ = 0, width_ = 0, border_ = 0, height_ = 0;
};

#include "tests/e2e/keypad_typing.h"

#include "tests/e2e/keypad_geometry.h"

#include <vector>

std::string type_on_keypad(const XSession &x, int entry_x, int entry_y, const std::string &value, int timeout_ms)
{
    const std::vector<Window> before = x.viewable_toplevels();
    x.click(entry_x, entry_y);
    const Window keypad = x.wait_for_new_toplevel(before, timeout_ms);
    if (keypad == 0)
        return "no keypad";
    KeypadGeometry kp{};
    if (!x.window_geometry(keypad, kp.x, kp.y, kp.width, kp.height))
        return "the keypad went before its keys were touched";
    // Touches before the keys are drawn would go to the window beneath.
    x.settled_screenshot({kp.x, kp.y, kp.width, kp.height});
    for (const char c : value) {
        int row = 0, column = 0;
        if (!KeypadGeometry::key_of(c, row, column))
            return std::string("no key for ") + c;
        x.click(kp.key_x(column), kp.key_y(row));
        // Each touch its own press: the key shows its press picture first.
        pause_ms(100);
    }
    x.click(kp.key_x(3), kp.key_y(2));
    return x.wait_gone(keypad, timeout_ms) ? "" : "the keypad stayed open";
}

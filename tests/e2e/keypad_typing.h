// A value typed on the program's numeric keypad with real touches.
#pragma once

#include "tests/e2e/x_session.h"

#include <string>

// Touches the entry at (entry_x, entry_y), waits up to timeout_ms for the
// keypad it opens (a window that was not there before), types `value` key
// by key once the keys are drawn, confirms with OK and waits for the
// keypad to close. "" when all of it happened, else what did not.
std::string type_on_keypad(const XSession &x, int entry_x, int entry_y, const std::string &value, int timeout_ms);

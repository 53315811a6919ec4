// Typing on the picture keyboard (saving/keyboard.h) the way a finger does:
// one key, then the wait until its pressed picture is back up, since the
// keyboard drops every press until then. Call holding the toolkit lock, from
// the GUI thread or from inside a modal window's loop.
#pragma once

// Runs the main loop until pump_button has put the pictures back (a pressed
// picture holds the keyboard for 100 ms, 90 after Back); false if that has
// not happened within a few seconds.
bool keyboard_restored();

// Presses the key with this text (a character, "Back" or "Enter") and waits
// for keyboard_restored. A missing key, an unhandled press or pictures that
// never come back are test failures (a missing key or no restore is fatal:
// check HasFatalFailure() before the next key).
void tap_key(const char *text);

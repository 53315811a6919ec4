// Text typed into the program's text entry window (the on-screen keyboard
// dialog), found through the dialog probe.
#pragma once

#include "tests/e2e/probe_log.h"
#include "tests/e2e/x_session.h"

#include <string>

// Touches `opener` (the control that opens the window), waits up to
// timeout_ms for the window titled `title_markup` to be logged and shown,
// touches its one entry, types `text` on the keyboard (as xdotool types it)
// and confirms with Create; waits for the window to close. "" when all of
// it happened, else what did not, with the probe's log.
std::string type_in_text_entry(const XSession &x, const std::string &probe_log, const ProbedArea &opener,
                               const std::string &title_markup, const std::string &text, int timeout_ms);

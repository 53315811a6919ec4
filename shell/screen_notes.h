// Notes on the main window's camera area that tell the operator, without a
// dialog to close, what state the picture is in and what just happened:
// the mark that the picture is frozen, and short notes that an operation
// is done (a file saved, a page printed, the settings stored).
//
// They are widgets over the camera area, never pixels of the picture: a
// capture, a print or a saved file never carries them. GUI thread, toolkit
// lock held. Before the main window exists they are only written to the
// standard output.
#pragma once

#include <string>

// How long a note stays once the main window is in view. While another
// window of the program covers it (the system window, say), the note waits
// there and is shown for its full time once the operator is back.
constexpr unsigned kTransientNoteSeconds = 4;

// A note at the foot of the camera area, replacing the one shown; long
// texts wrap inside the area. Also written to the standard output.
void show_transient_note(const std::string &text);

// The mark in the camera area's top-left corner, shown while frozen.
void show_frozen_mark(bool frozen);

// What the operator sees now: the note's text ("" when none) and whether
// the frozen mark shows.
std::string shown_transient_note();
bool frozen_mark_shown();

// The texts the stamps print, kept where the camera worker can read them.
//
// The worker must not touch widgets, and c_def_title is a plain array the
// GUI thread rewrites. The GUI thread therefore hands copies over here
// whenever the exposure, gain or gamma entry or the title changes; the
// stamps read a consistent snapshot of all four.
#pragma once

#include "settings/settings.h"

#include <cstddef>

// The entry texts are taken as at most 19 characters.
constexpr int kEntryTextSize = 20;

struct OverlayTexts {
    char exposure[kEntryTextSize];
    char gain[kEntryTextSize];
    char gamma[kEntryTextSize];
    char title[kTitleFieldSize];
};

// GUI thread, from the entries' "changed" handlers (after the text is
// final): the texts the entries now show. A null pointer keeps that text.
void overlay_set_entry_texts(const char *exposure, const char *gain, const char *gamma);
// GUI thread, after c_def_title changed (settings read, title window,
// settings window). The copy holds what the stamp can draw: every
// character outside printable ASCII (another script's letter, a control
// character, a byte of broken UTF-8) becomes one "?", said once on the
// standard output for that title.
void overlay_sync_title();
// The stamped form of a title of at most size - 1 bytes into out (size
// bytes); returns how many characters were replaced.
int stampable_title(const char *title, size_t size, char *out);

// Any thread.
void overlay_get_texts(OverlayTexts *out);

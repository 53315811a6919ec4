// The texts the stamps print, kept where the camera worker can read them.
//
// The worker must not touch widgets, and c_def_title is a plain array the
// GUI thread rewrites. The GUI thread therefore hands copies over here
// whenever the exposure, gain or gamma entry or the title changes; the
// stamps read a consistent snapshot of all four.
#pragma once

#include "settings/settings.h"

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
// settings window).
void overlay_sync_title();

// Any thread.
void overlay_get_texts(OverlayTexts *out);

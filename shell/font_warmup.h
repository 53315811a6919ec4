// The main window's text face, loaded on a thread of its own while the toolkit
// starts, into a font map the main thread then takes over.
//
// Finding and loading a face (fontconfig's rules, the font set, its metrics)
// costs the first widget that measures text a few milliseconds on the main
// thread, between the toolkit's start and the window being shown. The font map
// keys what it loads by resolution and rendering options, so the thread loads
// for the values the toolkit will use on this screen: the resolution it derives
// from the screen's size when nothing else sets one (known once the main
// thread has opened the display), and its own rendering defaults. When they
// differ (a settings daemon, say), the map is still taken over and merely
// does not have the face ready.
#pragma once

#include <string>

// The face named by the `gtk-font-name = "..."` line of the resource file at
// `rc_path`, or "" when the file or the line is missing.
std::string rc_font_name(const std::string &rc_path);

// Starts the thread, for the face of the resource file at `rc_path` (nothing is
// loaded but fontconfig's setup without one), unless the process has a single
// processor to run on (the thread would only slow the start there). Call
// once, after the locale is set and before anything else uses fonts.
void start_font_warmup(const std::string &rc_path);

// Hands the thread the default screen's resolution: call once the toolkit is
// initialised. The thread starts fontconfig's setup at once but loads the
// face only then (it gives up after 2 s).
void font_warmup_screen_ready();

// Waits for the thread, at the most `timeout_ms`, and makes its font map the
// main thread's default. False when the thread was not started or not done in
// time: the main thread then builds a font map of its own and the thread
// drops its map when it ends. Call once, after the toolkit is initialised and
// before the first widget that measures text is made.
bool adopt_warm_fonts(int timeout_ms);

// Whether the thread loaded for the resolution, rendering options and
// language that the default screen and the toolkit now have (so the face was
// ready when the window measured it).
bool warm_fonts_match_screen();

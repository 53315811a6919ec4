// What the numbers typed into the default settings window become: the
// entries' own checks while typing, and the values Save takes from them.
// No toolkit, so the rules are tested without a display.
#pragma once

#include <string>

// The window's numeric entries, each with its range.
enum class DefaultEntry {
    Exposure, // seconds, 0.001 to 30, shown "%.3f"
    Interval, // percent, 0 to 50, "%d"
    Gain,     // 0 to 255, "%d"
    Gamma,    // 0.1 to 2.4, "%.1f"
    ShutOff,  // minutes, 3 to 60, "%d"
};

// An integer as the entries read it: the digits as an unsigned 64-bit
// number taken as a signed one, so a leading minus gives a negative number;
// beyond the 32 bits of a setting it stops at the end it passed. Text that
// is not a number reads as 0.
int read_entry_integer(const char *text);
// A decimal number with a point as separator, whatever the locale. Text
// that is not a number (an exponent, "inf", "nan" included) reads as 0, or
// as the number it starts with.
double read_entry_decimal(const char *text);

// The text an entry's check writes back for what it holds: parsed, kept to
// the range, in the entry's format. Empty text stays empty.
std::string checked_entry_text(DefaultEntry entry, const char *text);

// The values Save takes from non-empty entry texts, kept to their ranges.
double saved_exposure(const char *text);       // seconds
int saved_interval(const char *text);          // percent
int saved_gain(const char *text);
int saved_gamma_tenths(const char *text);      // tenths, 1 to 24
int saved_shutoff_minutes(const char *text);   // minutes

// The texts the window opens with: a stored exposure "%.3f", a gamma in
// tenths "%d.%d" (10 shows as 1.0).
std::string opening_exposure_text(double seconds);
std::string opening_gamma_text(int tenths);

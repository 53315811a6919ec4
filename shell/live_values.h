// Parsing, clamping and formatting of the live exposure, gain and gamma.
#pragma once

#include <glib.h>
#include <string>

constexpr double kExposureMin = 0.001, kExposureMax = 30.0, kExposureStep = 0.01; // seconds
constexpr int kGainMin = 0, kGainMax = 255, kGainStep = 10;
constexpr int kGammaMin = 1, kGammaMax = 24, kGammaStep = 1; // tenths

// The decimal number in str in units of 10^-fract, without rounding.
guint mj_str_ufloat(const gchar *str, guint fract);

double parse_exposure(const char *text);
// C-style base prefix ("0x" hex, leading 0 octal); a number beyond a signed
// 32-bit one saturates to its end.
int parse_gain(const char *text);
int parse_gamma(const char *text);

double clamp_exposure(double seconds);
int clamp_gain(long long gain);
int clamp_gamma(long long tenths);

// The entry texts: "%.3f" of the value at single precision, "%d", "%d.%d".
std::string format_exposure(double seconds);
std::string format_gain(int gain);
std::string format_gamma(int tenths);

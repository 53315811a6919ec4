#include "shell/live_values.h"

namespace {

// Saturates instead of wrapping, so an absurdly long digit string still
// clamps to the top of the range rather than to some wrapped small number.
guint times_ten_plus(guint value, guint digit)
{
    if (value > (G_MAXUINT - digit) / 10)
        return G_MAXUINT;
    return value * 10 + digit;
}

} // namespace

guint mj_str_ufloat(const gchar *str, guint fract)
{
    if (fract == 0 || str == nullptr)
        return 0;
    guint result = 0;
    guint fract_digits = 0;
    bool point_seen = false;
    const gchar *p = str;
    while (fract_digits < fract) {
        const gchar c = *p;
        if (g_ascii_isdigit(c)) {
            result = times_ten_plus(result, static_cast<guint>(c - '0'));
            if (point_seen)
                ++fract_digits;
        } else if (c == '.') {
            point_seen = true;
        } else {
            break;
        }
        ++p;
    }
    for (; fract_digits < fract; ++fract_digits)
        result = times_ten_plus(result, 0);
    return result;
}

double parse_exposure(const char *text)
{
    return g_ascii_strtod(text, nullptr);
}

int parse_gain(const char *text)
{
    // Signed and saturating: a number too large for the type reads as the
    // largest (which clamps to the top of the range), never as what is left
    // of it after wrapping.
    const gint64 value = g_ascii_strtoll(text, nullptr, 0);
    return static_cast<int>(value > G_MAXINT ? G_MAXINT : (value < G_MININT ? G_MININT : value));
}

int parse_gamma(const char *text)
{
    const guint tenths = mj_str_ufloat(text, 1);
    return tenths > static_cast<guint>(G_MAXINT) ? G_MAXINT : static_cast<int>(tenths);
}

double clamp_exposure(double seconds)
{
    // A NaN ("nan" typed or parsed) fails both comparisons; treat it as the floor.
    if (!(seconds >= kExposureMin))
        return kExposureMin;
    return seconds > kExposureMax ? kExposureMax : seconds;
}

// Wide arguments, so that a step added to an extreme parsed value cannot overflow.
int clamp_gain(long long gain)
{
    return static_cast<int>(gain < kGainMin ? kGainMin : (gain > kGainMax ? kGainMax : gain));
}

int clamp_gamma(long long tenths)
{
    return static_cast<int>(tenths <= 0 ? kGammaMin : (tenths > kGammaMax ? kGammaMax : tenths));
}

std::string format_exposure(double seconds)
{
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    // The narrowing is part of the shown value: 0.25 shows as 0.250.
    g_ascii_formatd(buf, sizeof buf, "%.3f", static_cast<float>(seconds));
    return buf;
}

std::string format_gain(int gain)
{
    return std::to_string(gain);
}

std::string format_gamma(int tenths)
{
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

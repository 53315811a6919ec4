/*
 * Turns the text of settings entries into numbers within fixed limits, and numbers back into text.
 * Reading takes the leading number and treats unreadable text as 0; clamping then brings that to
 * the low limit. For interval, gain and shut-off, checked_entry_text calls the same functions that
 * give the saved value, so the two agree.
 */
#include "settings/default_checks.h"

#include "shell/live_values.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr double kExposureLow = 0.001, kExposureHigh = 30.0;
constexpr int kIntervalLow = 0, kIntervalHigh = 50;
constexpr int kGainLow = 0, kGainHigh = 255;
constexpr double kGammaLow = 0.1, kGammaHigh = 2.4;
constexpr int kGammaTenthsLow = 1, kGammaTenthsHigh = 24;
constexpr int kShutOffLow = 3, kShutOffHigh = 60;

// Writes a point as decimal separator in any locale; read_entry_decimal would stop at a comma.
std::string formatted(const char *format, double value)
{
    char buf[G_ASCII_DTOSTR_BUF_SIZE];
    g_ascii_formatd(buf, sizeof buf, format, value);
    return buf;
}

double clamped(double v, double low, double high)
{
    // NaN cannot come from the reader, but would pass both comparisons.
    if (!(v >= low))
        return low;
    return v > high ? high : v;
}

} // namespace

int read_entry_integer(const char *text)
{
    if (text == nullptr)
        return 0;
    const char *p = text;
    while (g_ascii_isspace(*p))
        ++p;
    // strtoull takes the minus itself and negates in unsigned arithmetic: "-5" comes back as 2^64
    // - 5, which the cast below turns into -5. The sign is noted for the overflow case, where the
    // result no longer shows it.
    const bool negative = *p == '-';
    char *end = nullptr;
    errno = 0;
    const unsigned long long u = std::strtoull(text, &end, 10);
    if (end == text)
        return 0;
    std::int64_t s;
    if (errno == ERANGE)
        s = negative ? INT64_MIN : INT64_MAX;
    else
        s = static_cast<std::int64_t>(u);
    // Clamped before narrowing, because 4294967301 cut to 32 bits would become 5 instead of
    // INT_MAX.
    return static_cast<int>(std::clamp<std::int64_t>(s, INT_MIN, INT_MAX));
}

// Converts only the accepted prefix: "1.5e3" gives 1.5, "2.4.1" gives 2.4, and a lone "-" or "."
// gives 0.
double read_entry_decimal(const char *text)
{
    if (text == nullptr)
        return 0;
    const char *p = text;
    while (g_ascii_isspace(*p))
        ++p;
    // Only sign, digits and one point: the C library would also take an
    // exponent, hexadecimal, "inf" and "nan".
    std::string number;
    if (*p == '-' || *p == '+')
        number += *p++;
    bool digits = false, point = false;
    for (; *p != '\0'; ++p) {
        if (g_ascii_isdigit(*p)) {
            digits = true;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += *p;
    }
    if (!digits)
        return 0;
    return g_ascii_strtod(number.c_str(), nullptr);
}

std::string checked_entry_text(DefaultEntry entry, const char *text)
{
    // Empty stays empty instead of becoming the low limit. Other text is rewritten: gain "300"
    // becomes "255", exposure "45" becomes "30.000".
    if (text == nullptr || *text == '\0')
        return "";
    switch (entry) {
    case DefaultEntry::Exposure:
        return formatted("%.3f", clamped(read_entry_decimal(text), kExposureLow, kExposureHigh));
    case DefaultEntry::Interval:
        return std::to_string(saved_interval(text));
    case DefaultEntry::Gain:
        return std::to_string(saved_gain(text));
    case DefaultEntry::Gamma:
        return formatted("%.1f", clamped(read_entry_decimal(text), kGammaLow, kGammaHigh));
    case DefaultEntry::ShutOff:
        return std::to_string(saved_shutoff_minutes(text));
    }
    return "";
}

double saved_exposure(const char *text)
{
    return clamped(read_entry_decimal(text), kExposureLow, kExposureHigh);
}

int saved_interval(const char *text)
{
    return std::clamp(read_entry_integer(text), kIntervalLow, kIntervalHigh);
}

int saved_gain(const char *text)
{
    return std::clamp(read_entry_integer(text), kGainLow, kGainHigh);
}

int saved_gamma_tenths(const char *text)
{
    const guint tenths = mj_str_ufloat(text, 1);
    // Clamped while still unsigned, so a huge value ends at 24 (gamma 2.4) and cannot turn
    // negative in the cast.
    return static_cast<int>(std::clamp<guint>(tenths, kGammaTenthsLow, kGammaTenthsHigh));
}

int saved_shutoff_minutes(const char *text)
{
    return std::clamp(read_entry_integer(text), kShutOffLow, kShutOffHigh);
}

std::string opening_exposure_text(double seconds)
{
    return formatted("%.3f", seconds);
}

std::string opening_gamma_text(int tenths)
{
    // INT_MIN has no positive twin; any value below the range shows as 0.1
    // once the entry's check has run.
    if (tenths < 0)
        return "0.0";
    // Integer arithmetic keeps the digits exact: 22 gives "2.2", 5 gives "0.5".
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

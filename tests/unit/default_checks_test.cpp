// What the default settings window's numeric entries make of typed text.
#include "settings/default_checks.h"

#include <gtest/gtest.h>

namespace {

struct CheckCase {
    DefaultEntry entry;
    // Raw text as typed, which may be empty, not a number or far out of range.
    const char *typed;
    // Compared as exact text, so the decimals count: three for exposure ("2.5" becomes "2.500"),
    // one for gamma, none for the rest.
    const char *shown;
};

const CheckCase kCases[] = {
    {DefaultEntry::Exposure, "31", "30.000"},
    {DefaultEntry::Exposure, "0", "0.001"},
    {DefaultEntry::Exposure, "2.5", "2.500"},
    {DefaultEntry::Exposure, "abc", "0.001"},
    {DefaultEntry::Exposure, "1e3", "1.000"},
    {DefaultEntry::Exposure, "inf", "0.001"},
    {DefaultEntry::Exposure, "", ""},
    {DefaultEntry::Interval, "51", "50"},
    {DefaultEntry::Interval, "-1", "0"},
    {DefaultEntry::Interval, "abc", "0"},
    {DefaultEntry::Gain, "-5", "0"},
    {DefaultEntry::Gain, "300", "255"},
    {DefaultEntry::Gain, "128", "128"},
    {DefaultEntry::Gain, "abc", "0"},
    // Beyond 32 bits a number stops at the end it passed, not at what is
    // left of it after wrapping.
    {DefaultEntry::Gain, "4294967296", "255"},
    {DefaultEntry::Gain, "99999999999999999999999", "255"},
    {DefaultEntry::ShutOff, "0", "3"},
    {DefaultEntry::ShutOff, "2", "3"},
    {DefaultEntry::ShutOff, "75", "60"},
    {DefaultEntry::ShutOff, "abc", "3"},
    {DefaultEntry::ShutOff, "-99999999999", "3"},
    {DefaultEntry::Gamma, "0", "0.1"},
    {DefaultEntry::Gamma, "3", "2.4"},
    {DefaultEntry::Gamma, "1.7", "1.7"},
    {DefaultEntry::Gamma, "abc", "0.1"},
};

} // namespace

TEST(DefaultChecks, TypedTextIsKeptToTheEntrysRange)
{
    // A mismatch does not stop the loop; the typed text in the message tells which row failed.
    for (const CheckCase &c : kCases)
        EXPECT_EQ(checked_entry_text(c.entry, c.typed), c.shown) << c.typed;
}

TEST(DefaultChecks, GammaIsSavedInTenths)
{
    EXPECT_EQ(saved_gamma_tenths("2.4"), 24);
    EXPECT_EQ(saved_gamma_tenths("0.1"), 1);
    // The limit holds here without checked_entry_text being called first: 9 would be 90 tenths,
    // but the result stays at 24.
    EXPECT_EQ(saved_gamma_tenths("9"), 24);
}

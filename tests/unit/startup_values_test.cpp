#include "shell/startup.h"

#include "cabinet/auto_shutoff.h"
#include "settings/settings.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <string>

TEST(MaskSizeForSetting, Table)
{
    struct {
        int screensize, custom;
        double expected;
    } const cases[] = {
        {0, 73, 73}, {1, 73, 50}, {2, 73, 60}, {3, 73, 70}, {4, 73, 80},
        {5, 73, 90}, {6, 73, 100}, {9, 73, 50}, {-1, 73, 50}, {7, 73, 50},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(mask_size_for_setting(c.screensize, c.custom), c.expected) << c.screensize;
}

// A settings file's delays (lines 9 to 11) and mask (line 12) as anyone may
// write them: what start-up derives stays in range, and the derivation
// itself stays defined (the sanitizer build checks the arithmetic).
TEST(StartValuesFromTheSettingsFile, HostileNumbersAreKeptInRange)
{
    struct {
        const char *line9, *line10, *line11, *line12;
        int room_ticks, bg_ticks, white_ticks;
        double mask;
    } const cases[] = {
        {"0,5", "0,10", "0,15", "0,73", 300, 600, 900, 73},
        {"0,2147483647", "0,35791395", "0,61", "0,2147483647", 3600, 3600, 3600, 100},
        {"0,0", "0,-1", "0,-2147483648", "0,-2147483648", 180, 180, 180, 50},
        {"0,2", "0,3", "0,60", "0,49", 180, 180, 3600, 50},
        {"1,30", "1,30", "1,30", "0,101", 1800, 1800, 1800, 100},
        {"0,30", "0,30", "0,30", "0,0", 1800, 1800, 1800, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line9) + " / " + c.line10 + " / " + c.line11 + " / " + c.line12);
        TempRoot root;
        root.write(kSettingsPath, std::string("1,0,1\n1,0\n0,0.010,0.010\n0,0,0\n0,10,10\n0.05\n0,10\n1,30\n") +
                                      c.line9 + "\n" + c.line10 + "\n" + c.line11 + "\n" + c.line12 +
                                      "\nXELTA,6089,\n1\n1\nXELTA IMAGE,\n1\n1,1,1\n0\n");
        read_default();
        set_shutoff_limits_from_settings();
        EXPECT_EQ(roomlight_cntmax, c.room_ticks);
        EXPECT_EQ(bgled_cntmax, c.bg_ticks);
        EXPECT_EQ(whitelight_cntmax, c.white_ticks);
        EXPECT_DOUBLE_EQ(mask_size_for_setting(i_def_screensize, i_def_screensizeVal), c.mask);
    }
}

TEST(WebHeading, ExactlyTwentyBytesEveryStart)
{
    // The heading is left alone only when it is already exact: a longer file
    // that starts with it, a cut one and an empty one are all rewritten.
    for (const char *before : {"an older, much longer heading text\n", "XELTA Imaging System\n",
                               "XELTA Imaging Systems", "XELTA Imaging", "", "XELTA Imaging System"}) {
        SCOPED_TRACE(before);
        TempRoot root;
        root.write(kWebHeadingPath, before);
        write_web_heading();
        EXPECT_EQ(root.read(kWebHeadingPath), "XELTA Imaging System");
        write_web_heading();
        EXPECT_EQ(root.read(kWebHeadingPath), "XELTA Imaging System");
    }
}

TEST(WebHeading, MissingStoreIsIgnored)
{
    TempRoot root;
    ASSERT_EQ(system(("rm -rf '" + root.path("/var/tavo_images") + "'").c_str()), 0);
    write_web_heading();
    EXPECT_FALSE(root.exists(kWebHeadingPath));
}

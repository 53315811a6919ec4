#include "shell/startup.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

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

TEST(WebHeading, ExactlyTwentyBytesEveryStart)
{
    TempRoot root;
    root.write(kWebHeadingPath, "an older, much longer heading text\n");
    write_web_heading();
    EXPECT_EQ(root.read(kWebHeadingPath), "XELTA Imaging System");
    write_web_heading();
    EXPECT_EQ(root.read(kWebHeadingPath).size(), 20u);
}

TEST(WebHeading, MissingStoreIsIgnored)
{
    TempRoot root;
    ASSERT_EQ(system(("rm -rf '" + root.path("/var/tavo_images") + "'").c_str()), 0);
    write_web_heading();
    EXPECT_FALSE(root.exists(kWebHeadingPath));
}

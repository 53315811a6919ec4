// The save window's naming rules on their own: default names, the rejected
// characters, the path forms, the folder lists and the usage line.
#include "saving/file_naming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Local time is what the name is formatted in; the cases are written in UTC.
class UtcZone {
public:
    UtcZone()
    {
        if (const char *tz = std::getenv("TZ")) {
            had_ = true;
            old_ = tz;
        }
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcZone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

struct NameCase {
    bool stamping, title_on;
    const char *title;
    std::time_t now;
    const char *expected;
};

TEST(FileNamingTest, DefaultNameIsTheTitleOnlyWithStampingAndTitleOn)
{
    UtcZone utc;
    const NameCase cases[] = {
        {true, true, "GEL1", 1704164645, "GEL1"},
        {false, true, "GEL1", 1704164645, "20240102030405"},
        {true, false, "GEL1", 1704164645, "20240102030405"},
        {false, false, "GEL1", 946684799, "19991231235959"},
        // An empty title stays empty: the window's Save then waits for a name.
        {true, true, "", 946684799, ""},
        // A title that is no single name (a hand-edited settings file) is
        // stamped as it is but never becomes a path.
        {true, true, "../../../x", 1704164645, "20240102030405"},
        {true, true, "GEL/1", 1704164645, "20240102030405"},
        {true, true, "/", 1704164645, "20240102030405"},
        {true, true, ".", 1704164645, "20240102030405"},
        {true, true, "..", 1704164645, "20240102030405"},
        {true, true, "...", 1704164645, "..."},
        {true, true, "..GEL", 1704164645, "..GEL"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(std::string("stamping ") + (c.stamping ? "on" : "off") + ", title " + (c.title_on ? "on" : "off"));
        EXPECT_EQ(default_save_name(c.stamping, c.title_on, c.title, c.now), c.expected);
    }
}

TEST(FileNamingTest, RejectedCharactersAreExactlyThePunctuationButDashDotUnderscore)
{
    const std::string rejected = "!\"#$%&'()*+,/:;<=>?@[\\]^`{|}~";
    ASSERT_EQ(rejected.size(), 29u);
    for (int c = 0x20; c <= 0x7E; ++c) {
        const bool expected = rejected.find(char(c)) != std::string::npos;
        EXPECT_EQ(is_rejected_name_char(char(c)), expected) << "character '" << char(c) << "'";
    }
    // Bytes of a multi-byte character (typed on a physical keyboard) pass.
    EXPECT_FALSE(is_rejected_name_char('\xC3'));
    EXPECT_FALSE(is_rejected_name_char('\xA9'));
}

TEST(FileNamingTest, OneNameHasNoSlashAndIsNeitherDotNorDotDot)
{
    struct Case {
        const char *name;
        bool one;
    };
    const Case cases[] = {
        {"GEL1", true},       {"GEL 1.x", true},     {".hidden", true}, {"...", true},    {"a..b", true},
        {"", true},           {"../../../x", false}, {"A/B", false},    {"A/", false},    {"/A", false},
        {"/", false},         {".", false},          {"..", false},     {"./", false},    {"\\", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(is_one_name(c.name), c.one) << "\"" << c.name << "\"";
}

TEST(FileNamingTest, OnlyTheLastCharacterIsReplacedBySpace)
{
    struct Case {
        const char *before, *after;
        bool replaced;
    };
    const Case cases[] = {
        {"GEL1#", "GEL1 ", true}, {"A/", "A ", true}, {"#A", "#A", false}, {"", "", false},
        {"A.", "A.", false},      {"A_-", "A_-", false}, {"~", " ", true},
    };
    for (const Case &c : cases) {
        std::string name = c.before;
        EXPECT_EQ(replace_rejected_last_char(name), c.replaced) << c.before;
        EXPECT_EQ(name, c.after) << c.before;
    }
}

TEST(FileNamingTest, PathFormsByFolderCount)
{
    struct Case {
        const char *root;
        std::vector<std::string> folders;
        const char *name, *type, *expected;
    };
    const Case cases[] = {
        {kImageStorePath, {}, "GEL1", "tiff", "/var/tavo_images/GEL1.tiff"},
        {kImageStorePath, {"A"}, "name", "png", "/var/tavo_images/A/name.png"},
        {kImageStorePath, {"A", "B"}, "name", "jpeg", "/var/tavo_images/A/B/name.jpeg"},
        {kImageStorePath, {"A", "B", "C"}, "name", "bmp", "/var/tavo_images/A/B/C/name.bmp"},
        // There are three levels; a fourth is not a form.
        {kImageStorePath, {"A", "B", "C", "D"}, "n", "tiff", "/var/tavo_images/A/B/C/n.tiff"},
        {kUsbDiskRoot, {}, "name", "jpeg", "/usbdisk/name.jpeg"},
        // A name made of spaces from rejected characters is kept as it is.
        {kImageStorePath, {}, "GEL1 ", "tiff", "/var/tavo_images/GEL1 .tiff"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compose_save_path(c.root, c.folders, c.name, c.type), c.expected);
}

TEST(FileNamingTest, FolderListHoldsDirectoriesOnlyWithoutFollowingLinks)
{
    char pattern[] = "/tmp/tavo-naming-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    for (const char *d : {"A", ".hidden", "with space"})
        ASSERT_EQ(mkdir((dir + "/" + d).c_str(), 0755), 0);
    std::ofstream(dir + "/file.tiff") << "x";
    ASSERT_EQ(symlink((dir + "/A").c_str(), (dir + "/link-to-A").c_str()), 0);

    std::vector<std::string> folders = list_folders(dir);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{".hidden", "A", "with space"}));

    EXPECT_TRUE(list_folders(dir + "/missing").empty());
    EXPECT_TRUE(list_folders(dir + "/file.tiff").empty());

    const std::string cleanup = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cleanup.c_str()), 0);
}

TEST(FileNamingTest, UsageLine)
{
    struct Case {
        long long used, total;
        const char *figures;
    };
    const Case cases[] = {
        // Half the store's fixed 14,680,064 KiB.
        {7340032, 14680064, "(50%) 7168.00MB / 14336.00MB"},
        {0, 14680064, "(0%) 0.00MB / 14336.00MB"},
        // No USB disk figures yet: no division by zero.
        {0, 0, "(0%) 0.00MB / 0.00MB"},
        {512, 0, "(0%) 0.50MB / 0.00MB"},
        // Whole percent, rounded down.
        {1023, 1024, "(99%) 1.00MB / 1.00MB"},
        {1, 3, "(33%) 0.00MB / 0.00MB"},
        // A large USB disk: used x 100 does not fit an int.
        {1500000000, 2000000000, "(75%) 1464843.75MB / 1953125.00MB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(disk_usage_markup(c.used, c.total),
                  std::string("<span font_desc=\"Sans 10\" foreground=\"white\">Disk usage: ") + c.figures + "</span>");
}

} // namespace

// The editor's rules that need no display: where an image is shown, the
// free name a save takes, the contrast value's steps.
#include "editor/contrast.h"
#include "editor/display_fit.h"
#include "platform/free_name.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct FitCase {
    int w, h;
    DisplayFit expected;
};

// The expected numbers are whole results, fractions dropped. 1000 x 500 is wider than 439 : 577,
// so its height is 439 * 500 / 1000 = 219 and its y is (640 - 219) / 2 = 210. 500 x 1000 is 577 *
// 500 / 1000 = 288 wide at x = (500 - 288) / 2 = 106, but its height is 540, not 577.
TEST(EditorDisplayFit, WideImagesFill439AcrossTallOnes540High)
{
    const FitCase cases[] = {
        {1000, 500, {30, 210, 439, 219}},
        {500, 1000, {106, 48, 288, 540}},
        // The camera's portrait still: the width a 577 height would take.
        {1200, 1600, {34, 48, 432, 540}},
        // Exactly 439 : 577 is not wider: the tall branch, 439 wide.
        {439, 577, {30, 48, 439, 540}},
        {2000, 1000, {30, 210, 439, 219}},
        // A strip far wider than high keeps at least one row.
        {10000, 1, {30, 319, 439, 1}},
        {1, 10000, {249, 48, 1, 540}},
    };
    for (const FitCase &c : cases) {
        const DisplayFit fit = display_fit(c.w, c.h);
        EXPECT_EQ(fit.x, c.expected.x) << c.w << " x " << c.h;
        EXPECT_EQ(fit.y, c.expected.y) << c.w << " x " << c.h;
        EXPECT_EQ(fit.width, c.expected.width) << c.w << " x " << c.h;
        EXPECT_EQ(fit.height, c.expected.height) << c.w << " x " << c.h;
    }
}

// Each test gets a temporary directory of its own. made_ lists the files to delete, because rmdir
// removes a directory only when it is empty.
class FreeNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gchar *d = g_dir_make_tmp("free-name-XXXXXX", nullptr);
        ASSERT_NE(d, nullptr);
        dir_ = d;
        g_free(d);
    }
    void TearDown() override
    {
        for (const std::string &f : made_)
            g_unlink(f.c_str());
        g_rmdir(dir_.c_str());
    }
    // Creates an empty file and notes its path for the clean-up. A failed ASSERT leaves only this
    // helper, so the calling test goes on.
    void make(const std::string &name)
    {
        const std::string path = dir_ + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << path;
        close(fd);
        made_.push_back(path);
    }
    // Asks with the full path, then cuts the directory and the slash from the answer. A null
    // answer becomes "(none)", since a std::string must not be built from null.
    std::string free_name(const std::string &name)
    {
        gchar *n = get_available_filename((dir_ + "/" + name).c_str());
        const std::string s = n != nullptr ? std::string(n).substr(dir_.size() + 1) : "(none)";
        g_free(n);
        return s;
    }
    std::string dir_;
    std::vector<std::string> made_;
};

// The opened file is not on disk in these cases and a number is expected all the same: a.png gives
// a-1.png.
TEST_F(FreeNameTest, FirstFreeNumberBesideTheOpenedFile)
{
    struct Case {
        std::vector<std::string> taken;
        const char *opened;
        const char *expected;
    };
    const Case cases[] = {
        {{}, "a.png", "a-1.png"},
        {{"a-1.png"}, "a.png", "a-2.png"},
        {{"a-1.png", "a-2.png", "a-3.png"}, "a.png", "a-4.png"},
        // A gap is taken first.
        {{"a-2.png"}, "a.png", "a-1.png"},
        // Only the last dot starts the extension.
        {{}, "gel.2024.tiff", "gel.2024-1.tiff"},
        {{}, "plain", "plain-1"},
    };
    for (const Case &c : cases) {
        for (const std::string &t : c.taken)
            make(t);
        EXPECT_EQ(free_name(c.opened), c.expected);
        // The cases share one directory, so leftovers would take numbers in the next one: the
        // third case's three files would turn the gap case's a-1.png into a-4.png.
        for (const std::string &f : made_)
            g_unlink(f.c_str());
        made_.clear();
    }
}

TEST_F(FreeNameTest, NoneFreeWhenAllNumbersAreTaken)
{
    for (int n = 1; n <= 9999; ++n)
        make("a-" + std::to_string(n) + ".png");
    EXPECT_EQ(free_name("a.png"), "(none)");
}

// A step past a limit lands on the limit: 29 + 5 = 34 becomes 30, and -27 - 5 = -32 becomes -30.
TEST(EditorContrast, StepsStayWithinMinus30AndPlus30)
{
    struct Case {
        int old, step, expected;
    };
    const Case cases[] = {
        {0, +5, 5}, {25, +5, 30}, {30, +5, 30}, {28, +1, 29}, {29, +5, 30}, {-30, -1, -30},
        {-27, -5, -30}, {0, -1, -1}, {30, -5, 25}, {-30, +1, -29},
    };
    for (const Case &c : cases)
        EXPECT_EQ(contrast_step_value(c.old, c.step), c.expected) << c.old << " " << c.step;
}

} // namespace

#include "editor/crop.h"
#include "editor/freeimage_crop.h"
#include "editor/text_draw.h"
#include "editor/text_mode.h"

namespace {

// "012" is octal, 8 + 2 = 10, and "0x20" is 32. An empty entry reads as 0.
TEST(EditorFontSize, ReadWithTheBaseOfItsPrefixAndAtMost128)
{
    struct Case {
        const char *typed;
        int size;
    };
    const Case cases[] = {{"48", 48}, {"012", 10}, {"500", 128}, {"128", 128}, {"0", 0}, {"0x20", 32}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(font_size_from_text(c.typed), c.size) << c.typed;
}

// Each axis has its own scale, rounded down: 100 * 2000 / 439 = 455 across, and 50 * 1000 / 219 =
// 228 down, where the horizontal scale would give 227.
TEST(EditorCrop, ShownSelectionMappedToImagePixels)
{
    // A 2000 x 1000 image is shown 439 x 219.
    struct Case {
        GdkRectangle shown;
        CropArea expected;
        bool green;
    };
    const Case cases[] = {
        {{0, 0, 60, 60}, {0, 0, 273, 273}, true},
        {{0, 0, 56, 60}, {0, 0, 255, 273}, false},
        {{100, 50, 60, 60}, {455, 228, 273, 273}, true},
        {{0, 0, 439, 219}, {0, 0, 2000, 1000}, true},
    };
    for (const Case &c : cases) {
        const CropArea a = map_crop_selection(c.shown, 2000, 1000, 439, 219);
        EXPECT_EQ(a.x, c.expected.x);
        EXPECT_EQ(a.y, c.expected.y);
        EXPECT_EQ(a.width, c.expected.width);
        EXPECT_EQ(a.height, c.expected.height);
        // The colour is judged on image pixels, not shown ones: 56 shown are 56 * 2000 / 439 =
        // 255, one short of 256.
        EXPECT_EQ(crop_frame_green(a.width, a.height), c.green) << a.width << " x " << a.height;
    }
}

TEST(EditorCrop, FrameTurnsGreenAt256ByAsManyPixels)
{
    struct Case {
        int w, h;
        bool green;
    };
    const Case cases[] = {{255, 256, false}, {256, 255, false}, {256, 256, true}, {2000, 256, true}, {9, 9, false}};
    for (const Case &c : cases)
        EXPECT_EQ(crop_frame_green(c.w, c.h), c.green) << c.w << " x " << c.h;
}

// The table holds both sides of each change, such as 340 with row 0 and 341 with row -32.
TEST(EditorText, ButtonsStayInsideTheWindowWhereverThePointIs)
{
    struct Case {
        int pos, apply, row;
    };
    const Case cases[] = {{0, 0, 32},     {32, 0, 32},    {33, 0, 0},     {340, 0, 0}, {341, 0, -32},
                          {372, 0, -32},  {373, 0, -64},  {404, 0, -64},  {405, -32, -96}, {420, -32, -96}};
    for (const Case &c : cases) {
        // 99 is no expected offset, so an output left unset fails the case.
        int apply = 99, row = 99;
        text_button_offsets(c.pos, &apply, &row);
        EXPECT_EQ(apply, c.apply) << c.pos;
        EXPECT_EQ(row, c.row) << c.pos;
    }
}

// The match is exact: .jpg and .tif are refused although .jpeg and .tiff pass, and a dot in a
// folder name starts no extension.
TEST(EditorCrop, OnlyFourExtensionsAreCut)
{
    struct Case {
        const char *name;
        bool cut;
    };
    const Case cases[] = {{"/s/a.png", true},  {"/s/a.tiff", true}, {"/s/a.bmp", true},  {"/s/a.jpeg", true},
                          {"/s/x.jpg", false}, {"/s/a.tif", false}, {"/s.d/name", false}, {"/s/a.PNG", false}};
    for (const Case &c : cases)
        EXPECT_EQ(crop_format_of(c.name) >= 0, c.cut) << c.name;
}

} // namespace

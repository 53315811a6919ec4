// The editor's rules that need no display: where an image is shown, the
// free name a save takes, the contrast value's steps.
#include "editor/contrast.h"
#include "editor/display_fit.h"
#include "editor/free_name.h"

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
    void make(const std::string &name)
    {
        const std::string path = dir_ + "/" + name;
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0) << path;
        close(fd);
        made_.push_back(path);
    }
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

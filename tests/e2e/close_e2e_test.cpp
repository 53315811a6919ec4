// Closing the real program the way a window manager does: every close ends
// it, at once, whatever the start-up or the operator is doing.
#include "tests/e2e/x_session.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int kStartTimeoutMs = 20000;
// An upper bound: the program ends within a second of the close.
constexpr int kExitTimeoutMs = 2000;
constexpr int kStarts = 20;

struct CameraCase {
    const char *name;
    std::vector<std::string> env; // the first definition of a name wins
};

void PrintTo(const CameraCase &c, std::ostream *os)
{
    *os << c.name;
}

class CloseRightAfterStart : public testing::TestWithParam<CameraCase> {};

} // namespace

// The close comes as soon as the window is on the screen, while the deferred
// start-up and the workers may still be on their way.
TEST_P(CloseRightAfterStart, EveryStartEndsAtTheClose)
{
    XSession x;
    for (int start = 1; start <= kStarts; ++start) {
        TempRoot root;
        TavoProcess tavo(root.dir(), GetParam().env);
        const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
        ASSERT_NE(main, 0u) << "start " << start << ": the main window never appeared";
        x.send_delete(main);
        ASSERT_EQ(tavo.wait_exit(kExitTimeoutMs), 0) << "start " << start << " did not end at the close";
        // The next start must not find this start's window.
        ASSERT_TRUE(eventually([&] { return x.viewable_toplevels(800, 600).empty(); }, kExitTimeoutMs));
    }
}

INSTANTIATE_TEST_SUITE_P(Cameras, CloseRightAfterStart,
                         testing::Values(CameraCase{"simulated", {}}, CameraCase{"absent", {"TAVO_CAMERA="}}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace {

// A window the operator opens with one touch, in front of the main window.
struct OpenWindowCase {
    const char *name;
    int x, y; // where the touch goes
};

void PrintTo(const OpenWindowCase &c, std::ostream *os)
{
    *os << c.name;
}

class CloseWithAWindowOpen : public testing::TestWithParam<OpenWindowCase> {};

} // namespace

TEST_P(CloseWithAWindowOpen, EndsTheProgram)
{
    TempRoot root;
    XSession x;
    TavoProcess tavo(root.dir());
    const Window main = x.wait_for_toplevel(800, 600, kStartTimeoutMs);
    ASSERT_NE(main, 0u) << "the main window never appeared";

    x.click(GetParam().x, GetParam().y);
    ASSERT_TRUE(eventually([&] { return x.viewable_toplevels().size() == 2; }, 5000))
        << GetParam().name << " did not open";

    x.send_delete(main);
    EXPECT_EQ(tavo.wait_exit(kExitTimeoutMs), 0) << "the close was ignored with the " << GetParam().name << " open";
}

// The keypad holds the input without a loop of its own; the title window runs
// its own loop until it is answered.
INSTANTIATE_TEST_SUITE_P(Windows, CloseWithAWindowOpen,
                         testing::Values(OpenWindowCase{"keypad", 87, 472}, OpenWindowCase{"title_window", 740, 290}),
                         [](const auto &info) { return std::string(info.param.name); });

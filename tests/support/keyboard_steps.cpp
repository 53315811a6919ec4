#include "tests/support/keyboard_steps.h"

#include "saving/keyboard.h"
#include "tests/support/gui_util.h"

#include <gtest/gtest.h>

namespace {

// Not a limit on the keyboard's speed: a way out when the restore never comes.
constexpr int kRestoreTimeoutMs = 5000;

} // namespace

bool keyboard_restored()
{
    return wait_until([] { return !keypressFinish; }, kRestoreTimeoutMs);
}

void tap_key(const char *text)
{
    GtkWidget *box = keyboard_key_box(text);
    ASSERT_NE(box, nullptr) << "no key " << text;
    EXPECT_TRUE(press(box)) << text;
    ASSERT_TRUE(keyboard_restored()) << "pump_button never ran after " << text;
}

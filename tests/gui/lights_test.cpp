// The three light buttons and their automatic shut-off, on the real main
// window, with the handlers and the countdown tick called as the main loop
// calls them (holding the toolkit lock).
#include "cabinet/auto_shutoff.h"
#include "cabinet/lights.h"
#include "images/images.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "tests/support/gui_util.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/stdout_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row ties a light's click handler to the globals it works on. The state members are
// references, so a test reads and sets the program's live variables through a const row; the const
// covers the row, not what it refers to.
struct LightCase {
    const char *name;
    gboolean (*clicked)(GtkWidget *, GdkEventButton *, gpointer);
    std::atomic<bool> &request;
    GtkWidget *&button;
    std::atomic<int> &timerflag, &cnt;
    // Nonzero shutoff_disabled means no countdown at all. delay_minutes is in minutes while cnt
    // counts one-second ticks, so a delay of 3 stands for 180 ticks.
    int &shutoff_disabled, &delay_minutes;
    const char *on_message, *off_message;
};

// Tests pick rows by index, 1 for BG-LED, so the order matters. Each button member binds to the
// pointer variable itself, not to its value, so the table can be built before the window exists
// and still sees the buttons afterwards.
const LightCase kLights[] = {
    {"room light", led_clicked, s_led, btn_led, roomlight_timerflag, roomlight_cnt, b_def_roomlight,
     i_def_roomlight, "Room light flag is TRUE.\n", "Room light flag is FALSE.\n"},
    {"BG-LED", bg_led_clicked, s_bg_led, btn_bg_led, bgled_timerflag, bgled_cnt, b_def_bgled, i_def_bgled,
     "BG-LED flag is TRUE.\n", "BG-LED flag is FALSE.\n"},
    {"white plate", white_plate_clicked, s_white_plate, btn_white_plate, whitelight_timerflag, whitelight_cnt,
     b_def_whitelight, i_def_whitelight, "White light flag is TRUE.\n", "White light flag is FALSE.\n"},
};

// The refusal dialog is found by this markup, both while it is up and after its answer, so a new
// wording in the handler has to be repeated here.
const char kFreezeRefusalMarkup[] =
    "<span font_desc=\"Sans 12\" foreground=\"white\">Cancel \"Freeze Image\" to apply this function.</span>";

bool is_active(GtkWidget *button)
{
    return gtk_widget_get_state(button) == GTK_STATE_ACTIVE;
}

class LightsTest : public MainWindowFixture {
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // These are globals that outlive a test, so every light goes back to no countdown,
        // shut-off enabled and three minutes.
        for (const LightCase &l : kLights) {
            l.timerflag = 0;
            l.cnt = 0;
            l.shutoff_disabled = 0;
            l.delay_minutes = 3;
            gtk_widget_set_state(l.button, GTK_STATE_NORMAL);
        }
        // Turns the minutes into tick limits, so it has to follow the loop that sets them.
        set_shutoff_limits_from_settings();
        process_pending_events();
    }

    void TearDown() override
    {
        reset_shared_flags();
        root_.reset();
    }

    // As the main loop dispatches a release on the button. The test thread
    // is the GUI thread and holds the toolkit lock here (process_pending_events
    // returns with it held), as the handlers do.
    static gboolean click(const LightCase &light)
    {
        // Event and user data are null; a handler that begins to read either needs a real one
        // here.
        return light.clicked(light.button, nullptr, nullptr);
    }

    // As the one-second monitor runs it.
    static void ticks(int n)
    {
        // The calls follow each other without waiting, so n ticks stand for n seconds of countdown
        // at the cost of a loop.
        for (int i = 0; i < n; ++i)
            auto_shutoff_timer();
    }

    // Leaves the countdown out on purpose: with the shut-off disabled a light is on while
    // timerflag is 0.
    static void expect_on(const LightCase &light)
    {
        EXPECT_TRUE(light.request) << light.name;
        EXPECT_TRUE(is_active(light.button)) << light.name;
    }

    // Off also means that the countdown is stopped and cleared, so this does not hold after a
    // request flag is cleared directly with the count still running.
    static void expect_off(const LightCase &light)
    {
        EXPECT_FALSE(light.request) << light.name;
        EXPECT_FALSE(is_active(light.button)) << light.name;
        EXPECT_EQ(light.timerflag, 0) << light.name;
        EXPECT_EQ(light.cnt, 0) << light.name;
    }
};

TEST_F(LightsTest, ThreeMinuteDelaySwitchesOffOnThe180thTick)
{
    for (const LightCase &light : kLights) {
        SCOPED_TRACE(light.name);
        StdoutCapture out;
        EXPECT_TRUE(click(light));
        expect_on(light);
        EXPECT_EQ(out.text(), light.on_message);

        // The tick that brings the count to the limit is the one that switches off: 3 minutes make
        // 180, so after 179 the light still burns and one more ends it and clears cnt.
        ticks(179);
        expect_on(light);
        EXPECT_EQ(light.cnt, 179);
        EXPECT_EQ(out.count(light.off_message), 0u);

        ticks(1);
        expect_off(light);
        EXPECT_EQ(out.text(), std::string(light.on_message) + light.off_message);

        // Off stays off, quietly; the other lights never moved.
        ticks(500);
        expect_off(light);
        EXPECT_EQ(out.text(), std::string(light.on_message) + light.off_message);
        for (const LightCase &other : kLights)
            if (&other != &light)
                expect_off(other);
    }
}

TEST_F(LightsTest, OffAndOnAgainRestartsTheCount)
{
    for (const LightCase &light : kLights) {
        SCOPED_TRACE(light.name);
        StdoutCapture out;
        click(light);
        ticks(150);
        EXPECT_TRUE(click(light));
        expect_off(light);
        EXPECT_TRUE(click(light));
        expect_on(light);
        EXPECT_EQ(light.cnt, 0);
        EXPECT_EQ(out.text(), std::string(light.on_message) + light.off_message + light.on_message);

        // Had the earlier 150 ticks carried over, the light would go out after 30 of these.
        ticks(179);
        expect_on(light);
        ticks(1);
        expect_off(light);
    }
}

TEST_F(LightsTest, SwitchingOnRestartsACountLeftRunningByOthers)
{
    // Capture and freeze switch the request flags directly and leave the
    // countdowns alone; the button's switch-on still counts from 0.
    for (const LightCase &light : kLights) {
        SCOPED_TRACE(light.name);
        click(light);
        ticks(150);
        // Only the request changes here; the button still looks active and the count stays at 150.
        // The next click must therefore go by the request flag, not by the button's look, to
        // switch on.
        light.request = false;
        EXPECT_EQ(light.cnt, 150);
        EXPECT_TRUE(click(light));
        expect_on(light);
        EXPECT_EQ(light.cnt, 0);
        ticks(179);
        expect_on(light);
        ticks(1);
        expect_off(light);
    }
}

TEST_F(LightsTest, DisabledShutOffNeverCounts)
{
    for (const LightCase &light : kLights) {
        SCOPED_TRACE(light.name);
        // Set without a new call of set_shutoff_limits_from_settings: the click has to see the
        // flag as it stands at that moment.
        light.shutoff_disabled = 1;
        StdoutCapture out;
        click(light);
        expect_on(light);
        EXPECT_EQ(light.timerflag, 0);
        // A whole day of ticks.
        ticks(24 * 60 * 60);
        expect_on(light);
        EXPECT_EQ(light.cnt, 0);
        EXPECT_EQ(out.text(), "") << "no TRUE line with the shut-off disabled";

        // Switching off by hand still says so.
        click(light);
        expect_off(light);
        EXPECT_EQ(out.text(), light.off_message);
    }
}

TEST_F(LightsTest, LoweredLimitEndsARunningCountdownOnTheNextTick)
{
    const LightCase &light = kLights[1];
    light.delay_minutes = 10;
    set_shutoff_limits_from_settings();
    click(light);
    ticks(200);
    expect_on(light);
    // The settings window changes the delay while the countdown runs: the
    // count continues and has already passed the new limit.
    light.delay_minutes = 3;
    set_shutoff_limits_from_settings();
    // The count stands at 200 when the limit drops from 600 to 180, so this tick reaches 201. A
    // test for equality with the limit would never fire; it has to be "at least".
    ticks(1);
    expect_off(light);
}

TEST_F(LightsTest, BgLedRefusedWhileFrozenLeavesTheLightAsItWas)
{
    const LightCase &bg = kLights[1];
    for (const bool was_on : {false, true}) {
        SCOPED_TRACE(was_on ? "BG-LED on" : "BG-LED off");
        if (was_on) {
            click(bg);
            ticks(42);
        }
        s_freeze = true;
        // In the second pass cnt is 42 here. A refused click must neither restart nor stop that
        // countdown.
        const int timerflag = bg.timerflag, cnt = bg.cnt;

        // All start as false, so each check below also fails if the callback never ran.
        bool modal = false, warning = false, centred = false, red = false, has_close = false, no_parent = false;
        // The dialog is gone by the time the click returns, so its properties are read in this
        // callback, while it is shown, and checked afterwards.
        DialogAnswerer answer(kFreezeRefusalMarkup, GTK_RESPONSE_CLOSE, [&](GtkWidget *dialog) {
            modal = gtk_window_get_modal(GTK_WINDOW(dialog));
            no_parent = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == nullptr;
            GtkMessageType type = GTK_MESSAGE_OTHER;
            GtkWindowPosition position = GTK_WIN_POS_NONE;
            g_object_get(dialog, "message-type", &type, "window-position", &position, nullptr);
            warning = GTK_IS_MESSAGE_DIALOG(dialog) && type == GTK_MESSAGE_WARNING;
            centred = position == GTK_WIN_POS_CENTER_ALWAYS;
            has_close = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE) != nullptr;
            GdkColor expected;
            gdk_color_parse("#BB0000", &expected);
            red = gdk_color_equal(&gtk_widget_get_style(dialog)->bg[GTK_STATE_NORMAL], &expected);
        });
        StdoutCapture out;
        EXPECT_TRUE(click(bg)); // returns once the dialog is answered
        EXPECT_TRUE(answer.answered()) << "the refusal dialog never showed";
        EXPECT_TRUE(modal);
        EXPECT_TRUE(warning);
        EXPECT_TRUE(centred);
        EXPECT_TRUE(red);
        EXPECT_TRUE(has_close);
        EXPECT_TRUE(no_parent);

        EXPECT_EQ(bool(bg.request), was_on);
        EXPECT_EQ(is_active(bg.button), was_on);
        EXPECT_EQ(bg.timerflag, timerflag);
        EXPECT_EQ(bg.cnt, cnt);
        EXPECT_EQ(out.text(), "");
        EXPECT_EQ(find_shown_dialog(kFreezeRefusalMarkup), nullptr) << "the dialog outlived its answer";

        // Live again: the button works.
        s_freeze = false;
        click(bg);
        EXPECT_EQ(bool(bg.request), !was_on);
        // In the first pass the click above has switched the light on. Switching it off again
        // matters because the second pass begins with a click that is meant to switch it on.
        if (bg.request)
            click(bg);
    }
}

TEST_F(LightsTest, FreezeDoesNotStopTheOtherButtons)
{
    s_freeze = true;
    // Row 1 is left out because its click would put up the refusal dialog and wait for an answer.
    for (const LightCase *light : {&kLights[0], &kLights[2]}) {
        click(*light);
        expect_on(*light);
    }
}

} // namespace

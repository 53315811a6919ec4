// The PLC worker on the real main window, against tavo-plc-sim on a real
// pseudo-terminal: start-up states, the filter icon, and the communication
// error dialog.
// GoogleTest first: the camera header brings in X11, whose macros (None)
// would break its templates.
#include <gtest/gtest.h>

#include "cabinet/plc_link.h"
#include "camera/camera.h"
#include "images/images.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "shell/workers.h"
#include "tests/support/gui_util.h"
#include "tests/support/plc_fixture.h"
#include "tests/support/plc_sim_process.h"

#include <functional>
#include <mutex>
#include <vector>

namespace {

const char kCommWarnMarkup[] = "<span font_desc=\"16\" foreground=\"red\">PLC communication error!</span>";

// Generous: a silent PLC costs 1.3 s a read at the real timing, ten of them
// before the dialog.
constexpr int kDialogTimeoutMs = 30000;

// A change of the filter icon, with the cycle it happened in.
struct FilterChange {
    bool shown;
    unsigned long cycle;
};

std::mutex g_changes_mutex;
std::vector<FilterChange> g_changes;

// Runs on the worker, inside its show or hide.
void record_change(GtkWidget *widget, gpointer shown)
{
    std::lock_guard<std::mutex> lock(g_changes_mutex);
    g_changes.push_back({GPOINTER_TO_INT(shown) != 0, plc_cycle_count.load()});
}

std::vector<FilterChange> changes_since(unsigned long cycle)
{
    std::lock_guard<std::mutex> lock(g_changes_mutex);
    std::vector<FilterChange> result;
    for (const FilterChange &c : g_changes)
        if (c.cycle >= cycle)
            result.push_back(c);
    return result;
}

// Unanswered requests the simulator had seen when the worker opened the
// dialog: the write under way when the PLC fell silent fails as well.
std::vector<size_t> g_silent_reads_at_open;

size_t unanswered(const std::vector<std::string> &lines)
{
    return PlcSimProcess::count(lines, "silent read") + PlcSimProcess::count(lines, "silent write");
}

GtkWidget *open_and_count()
{
    g_silent_reads_at_open.push_back(unanswered(PlcWorkerFixture::current_sim().lines()));
    return create_comm_warn_dlg();
}

// The test thread is the GUI thread: it holds the toolkit lock (process_pending_events
// returns with it held) except while it waits, as the main loop does.
class PlcLinkTest : public PlcWorkerFixture {
protected:
    static void SetUpTestSuite()
    {
        static bool built = false;
        if (!built) {
            initialize_images();
            createMainWindow();
            built = true;
        }
    }

    void SetUp() override
    {
        PlcWorkerFixture::SetUp();
        g_silent_reads_at_open.clear();
        {
            std::lock_guard<std::mutex> lock(g_changes_mutex);
            g_changes.clear();
        }
        // As start-up leaves them.
        gtk_widget_hide(img_filter);
        gtk_widget_set_state(btn_led, GTK_STATE_NORMAL);
        gtk_widget_set_state(btn_bg_led, GTK_STATE_NORMAL);
        show_handler_ = g_signal_connect(img_filter, "show", G_CALLBACK(record_change), GINT_TO_POINTER(1));
        hide_handler_ = g_signal_connect(img_filter, "hide", G_CALLBACK(record_change), GINT_TO_POINTER(0));
        process_pending_events();
    }

    void TearDown() override
    {
        stop();
        g_signal_handler_disconnect(img_filter, show_handler_);
        g_signal_handler_disconnect(img_filter, hide_handler_);
        if (GtkWidget *dialog = dlg_comm_warn.exchange(nullptr))
            gtk_widget_destroy(dialog);
        process_pending_events();
        PlcWorkerFixture::TearDown();
    }

    // stop_worker lets go of the toolkit lock around the join.
    void stop() override
    {
        stop_worker(tag_, PLC_comm_terminated);
    }

    // Runs the main loop while it waits.
    bool wait_until(const std::function<bool()> &condition, int timeout_ms) override
    {
        return ::wait_until(condition, timeout_ms);
    }

    static bool filter_shown()
    {
        return gtk_widget_get_visible(img_filter);
    }

    // Waits for the simulator's lines while the main loop runs: the worker
    // may need the toolkit lock before it can talk to the PLC again.
    bool sim_shows(const std::function<bool(const std::vector<std::string> &)> &condition, int timeout_ms)
    {
        return wait_until([&] { return condition(sim_->lines()); }, timeout_ms);
    }

    static bool dialog_shown()
    {
        return find_shown_dialog(kCommWarnMarkup) != nullptr;
    }

    gulong show_handler_ = 0, hide_handler_ = 0;
};

TEST_F(PlcLinkTest, StartSettingsSwitchTheLightsAndSaturationMarking)
{
    const struct {
        int led, bg_led, satudet;
        const char *first_write;
    } cases[] = {{0, 0, 0, "holding 0 0 0"}, {1, 0, 0, "holding 0 1 0"}, {0, 1, 1, "holding 1 0 0"},
                 {1, 1, 1, "holding 1 1 0"}};
    // The one test at the figures the program runs with.
    plc_link_timing = kPlcLinkRealTiming;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first_write);
        b_def_led = c.led;
        b_def_bg_led = c.bg_led;
        b_def_satudet = c.satudet;
        const size_t from = sim_->line_count();
        start();
        ASSERT_TRUE(sim_shows([&](const auto &lines) { return PlcSimProcess::writes(lines, from).size() > 0; },
                              kCycleTimeoutMs));
        const auto lines = sim_->lines();
        EXPECT_EQ(lines[from], c.first_write) << "the very first write carries the start-up lights";
        EXPECT_EQ(gtk_widget_get_state(btn_led) == GTK_STATE_ACTIVE, c.led == 1);
        EXPECT_EQ(gtk_widget_get_state(btn_bg_led) == GTK_STATE_ACTIVE, c.bg_led == 1);
        EXPECT_EQ(s_led.load(), c.led == 1);
        EXPECT_EQ(s_bg_led.load(), c.bg_led == 1);
        EXPECT_EQ(b_saturated.load(), c.satudet == 1);
        EXPECT_FALSE(s_white_plate.load()) << "the white plate never starts on";
        ASSERT_TRUE(cycles(2));
        EXPECT_EQ(os_led.load(), c.led == 1);
        EXPECT_EQ(os_bg_led.load(), c.bg_led == 1);

        stop();
        PLC_comm_terminated = false;
        reset_shared_flags();
        b_saturated = false;
        gtk_widget_set_state(btn_led, GTK_STATE_NORMAL);
        gtk_widget_set_state(btn_bg_led, GTK_STATE_NORMAL);
    }
}

TEST_F(PlcLinkTest, FilterIconFollowsTheInputRegisters)
{
    start();
    ASSERT_TRUE(cycles(3));

    // Steady states: after the first cycle that sees them, no more changes
    // for two blink periods.
    const struct {
        const char *command;
        bool shown;
    } steady[] = {{"input 1 0 0", true}, {"input 0 1 0", false}, {"input 1 1 0", true}, {"input 0 1 0", false},
                  {"input 7 0 9", true}, {"input 0 300 0", false}};
    for (const auto &s : steady) {
        SCOPED_TRACE(s.command);
        ASSERT_TRUE(sim_->command(s.command));
        // The read in flight when the command came may still have the old values.
        ASSERT_TRUE(cycles(2));
        const unsigned long settled = plc_cycle_count;
        EXPECT_EQ(filter_shown(), s.shown);
        ASSERT_TRUE(cycles(20));
        EXPECT_EQ(filter_shown(), s.shown);
        EXPECT_TRUE(changes_since(settled).empty()) << "the icon changed while the inputs stood still";
    }

    // Neither on nor off: five cycles lit, five dark, starting lit.
    const unsigned long from = plc_cycle_count;
    ASSERT_TRUE(sim_->command("input 0 0 0"));
    const unsigned long taken = plc_cycle_count;
    ASSERT_TRUE(cycles(48));
    const std::vector<FilterChange> blink = changes_since(from);
    ASSERT_GE(blink.size(), 8u);
    EXPECT_TRUE(blink[0].shown);
    EXPECT_LE(blink[0].cycle, taken + 1) << "the first blinking cycle lights the icon";
    for (size_t i = 1; i < blink.size(); ++i) {
        EXPECT_EQ(blink[i].shown, !blink[i - 1].shown) << "change " << i;
        EXPECT_EQ(blink[i].cycle - blink[i - 1].cycle, 5u) << "change " << i;
    }

    // Back to steady at once, from the middle of a phase.
    ASSERT_TRUE(sim_->command("input 0 1 0"));
    ASSERT_TRUE(cycles(2));
    EXPECT_FALSE(filter_shown());
}

TEST_F(PlcLinkTest, SilenceBringsTheDialogOnTheTenthFailedReadAndAGoodCycleTakesItAway)
{
    plc_link_screen.open_comm_warn = open_and_count;
    // The operator's close below has to come in the pause after a failed
    // read, as it does within the real second: a third of a second leaves the
    // test thread room to see and close the dialog.
    PlcLinkTiming timing = kPlcTestTiming;
    timing.retry_pause_us = 300000;
    plc_link_timing = timing;
    start();
    ASSERT_TRUE(cycles(3));
    ASSERT_TRUE(sim_->command("silent"));
    const size_t silent_from = sim_->line_count();

    ASSERT_TRUE(wait_until(dialog_shown, kDialogTimeoutMs)) << "no dialog after the PLC fell silent";
    ASSERT_EQ(g_silent_reads_at_open.size(), 1u);
    EXPECT_EQ(g_silent_reads_at_open[0], 10u) << "the dialog comes with the tenth failure, not before";

    GtkWidget *dialog = find_shown_dialog(kCommWarnMarkup);
    EXPECT_EQ(dialog, dlg_comm_warn.load());
    GtkWindowPosition position = GTK_WIN_POS_NONE;
    g_object_get(dialog, "window-position", &position, nullptr);
    EXPECT_EQ(position, GTK_WIN_POS_CENTER_ALWAYS);
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    GtkWidget *ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), GTK_STOCK_OK);
    EXPECT_TRUE(gtk_widget_has_default(ok));

    // The operator closes it while the PLC is still silent: it comes back
    // with the very next failed read.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    EXPECT_EQ(dlg_comm_warn.load(), nullptr);
    EXPECT_EQ(find_shown_dialog(kCommWarnMarkup), nullptr);
    const size_t reads_at_close = unanswered(sim_->lines());
    ASSERT_TRUE(wait_until(dialog_shown, kDialogTimeoutMs)) << "the dialog did not come back";
    ASSERT_EQ(g_silent_reads_at_open.size(), 2u);
    EXPECT_EQ(g_silent_reads_at_open[1], reads_at_close + 1);
    const auto lines = sim_->lines();
    size_t first_failure = silent_from;
    while (first_failure < lines.size() && lines[first_failure] != "silent read")
        ++first_failure;
    EXPECT_TRUE(PlcSimProcess::writes(lines, first_failure).empty()) << "no writes without a good read";

    // The first good cycle removes it: a good read, and a write the PLC took.
    ASSERT_TRUE(sim_->command("answer"));
    const size_t answered_from = sim_->line_count();
    ASSERT_TRUE(wait_until([] { return !dialog_shown(); }, 10000)) << "a working PLC left the dialog up";
    EXPECT_EQ(dlg_comm_warn.load(), nullptr);
    EXPECT_TRUE(
        sim_shows([&](const auto &lines) { return PlcSimProcess::writes(lines, answered_from).size() > 0; }, 10000));
    ASSERT_TRUE(cycles(5));
    EXPECT_EQ(g_silent_reads_at_open.size(), 2u) << "a working PLC brought the dialog back";
}

} // namespace

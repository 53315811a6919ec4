// The PLC worker's protocol against tavo-plc-sim on a real pseudo-terminal,
// without a display: the worker's screen effects are recorded instead of
// drawn, so this runs under ThreadSanitizer as well.
// GoogleTest first: the camera header brings in X11, whose macros (None)
// would break its templates.
#include <gtest/gtest.h>

#include "cabinet/plc_link.h"
#include "cabinet/plc_registers.h"
#include "camera/camera.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/main_window.h"
#include "tests/support/plc_fixture.h"
#include "tests/support/plc_sim_process.h"
#include "tests/support/stdout_capture.h"

#include <gdk/gdk.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

// Every modem-line request of this process, with the descriptor it went to:
// libmodbus sets RTS with TIOCMGET and TIOCMSET. Taken here on its way to
// the real call (or to a sanitizer's, which comes next).
namespace {
std::mutex g_modem_mutex;
std::vector<int> g_modem_request_fds;
} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);
    if (request == TIOCMGET || request == TIOCMSET) {
        std::lock_guard<std::mutex> lock(g_modem_mutex);
        g_modem_request_fds.push_back(fd);
    }
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}

namespace {

// Ten failed reads with a malformed answer each cost up to 1.6 s at the real
// timing.
constexpr int kDialogTimeoutMs = 40000;

// The recorded screen.
std::mutex g_screen_mutex;
std::vector<GtkWidget *> g_buttons_on;
// How many of the simulator's lines were this one when the dialog opened.
std::string g_counted_line;
std::vector<size_t> g_counted_at_open;
std::atomic<int> g_opened{0}, g_closed{0};

// Stand-ins for widgets: never dereferenced, only compared.
int g_led_token, g_bg_led_token, g_dialog_token;
GtkWidget *const kFakeLed = reinterpret_cast<GtkWidget *>(&g_led_token);
GtkWidget *const kFakeBgLed = reinterpret_cast<GtkWidget *>(&g_bg_led_token);
GtkWidget *const kFakeDialog = reinterpret_cast<GtkWidget *>(&g_dialog_token);

void record_button_on(GtkWidget *button)
{
    std::lock_guard<std::mutex> lock(g_screen_mutex);
    g_buttons_on.push_back(button);
}

void ignore_filter(bool) {}

GtkWidget *record_open()
{
    {
        const auto lines = PlcWorkerFixture::current_sim().lines();
        std::lock_guard<std::mutex> lock(g_screen_mutex);
        g_counted_at_open.push_back(PlcSimProcess::count(lines, g_counted_line));
    }
    ++g_opened;
    return kFakeDialog;
}

void record_close(GtkWidget *dialog)
{
    EXPECT_EQ(dialog, kFakeDialog);
    ++g_closed;
}

const PlcLinkScreen kRecordingScreen = {record_button_on, ignore_filter, record_open, record_close};

// For a test whose simulators come and go: counts without asking one.
GtkWidget *count_open()
{
    ++g_opened;
    return kFakeDialog;
}

// Whether this process has the pty open.
bool port_open(const std::string &port)
{
    bool open = false;
    DIR *fds = opendir("/proc/self/fd");
    for (dirent *e = readdir(fds); e != nullptr && !open; e = readdir(fds)) {
        char target[256];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        open = n > 0 && std::string(target, static_cast<size_t>(n)) == port;
    }
    closedir(fds);
    return open;
}

class PlcWorkerTest : public PlcWorkerFixture {
protected:
    static void SetUpTestSuite()
    {
        static bool initialised = false;
        if (!initialised) {
            gdk_threads_init();
            initialised = true;
        }
    }

    void SetUp() override
    {
        PlcWorkerFixture::SetUp();
        btn_led = kFakeLed;
        btn_bg_led = kFakeBgLed;
        plc_link_screen = kRecordingScreen;
        g_opened = g_closed = 0;
        std::lock_guard<std::mutex> lock(g_screen_mutex);
        g_buttons_on.clear();
        g_counted_line = "garbage read";
        g_counted_at_open.clear();
    }

    void TearDown() override
    {
        PlcWorkerFixture::TearDown();
        btn_led = btn_bg_led = nullptr;
    }

    // The simulator's last holding-register write from line `from` on.
    bool last_write_is(const std::array<int, 3> &regs, size_t from = 0)
    {
        return sim_->wait_for(
            [&](const std::vector<std::string> &lines) {
                const auto writes = PlcSimProcess::writes(lines, from);
                return !writes.empty() && writes.back() == regs;
            },
            kCycleTimeoutMs);
    }
};

struct LightFlags {
    const char *name;
    std::atomic<bool> &request, &acknowledge;
    int reg;
};
const LightFlags kLightFlags[] = {
    {"BG-LED", s_bg_led, os_bg_led, kPlcHoldingBgLed},
    {"room light", s_led, os_led, kPlcHoldingRoomLight},
    {"white plate", s_white_plate, os_white_plate, kPlcHoldingWhitePlate},
};

TEST(PlcLightRegister, OnlyExactlyOneSwitchesOn)
{
    const struct {
        int request;
        uint16_t reg;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}, {255, 0}, {256, 0}, {65537, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(plc_light_register(c.request), c.reg) << "request " << c.request;
    // The flags are booleans: what they hold converts to exactly 0 or 1.
    EXPECT_EQ(plc_light_register(true), 1);
    EXPECT_EQ(plc_light_register(false), 0);
}

TEST_F(PlcWorkerTest, LightRequestReachesItsRegisterWithinOneCycleAndIsAcknowledged)
{
    start();
    ASSERT_TRUE(cycles(2));
    ASSERT_TRUE(last_write_is({0, 0, 0}));
    for (const LightFlags &light : kLightFlags) {
        SCOPED_TRACE(light.name);
        for (const bool on : {true, false}) {
            light.request = on;
            // The cycle under way may have read the flag before it changed;
            // the next one writes it.
            ASSERT_TRUE(cycles(2));
            EXPECT_EQ(light.acknowledge.load(), on);
            std::array<int, 3> expected = {0, 0, 0};
            expected[light.reg] = on ? 1 : 0;
            EXPECT_TRUE(last_write_is(expected));
        }
    }
}

TEST_F(PlcWorkerTest, FailedWriteLeavesTheAcknowledgeAsItWas)
{
    const struct {
        const char *mode;
        const char *refusal_line;
        const char *message; // start of the diagnostic line
    } cases[] = {
        {"exception write", "exception write", "Write Error -1, Slave device or server failure\n"},
        {"silent write", "silent write", "Write Error -1, Connection timed out\n"},
        {"garbage write", "garbage write", "Write Error -1, "},
    };
    start();
    ASSERT_TRUE(cycles(2));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        StdoutCapture out;
        ASSERT_TRUE(sim_->command(c.mode));
        const size_t from = sim_->line_count();
        s_led = true;
        ASSERT_TRUE(cycles(4));
        EXPECT_FALSE(os_led.load()) << "acknowledged a write the PLC refused";
        const auto lines = sim_->lines();
        EXPECT_TRUE(PlcSimProcess::writes(lines, from).empty());
        EXPECT_GE(PlcSimProcess::count(lines, c.refusal_line, from), 3u);
        EXPECT_GE(out.count(c.message), 3u) << out.text();
        EXPECT_EQ(g_opened, 0) << "reads still work: no dialog";

        ASSERT_TRUE(sim_->command("answer"));
        const size_t answered = sim_->line_count();
        ASSERT_TRUE(cycles(2));
        EXPECT_TRUE(os_led.load());
        EXPECT_TRUE(last_write_is({0, 1, 0}, answered));

        s_led = false;
        ASSERT_TRUE(cycles(2));
        EXPECT_FALSE(os_led.load());
    }
}

TEST_F(PlcWorkerTest, RequestChangedDuringAWriteIsAcknowledgedOnlyOnceWritten)
{
    // The one test at the figures the program runs with: a PLC 200 ms slow to
    // answer is within the real response timeout.
    plc_link_timing = kPlcLinkRealTiming;
    start();
    ASSERT_TRUE(cycles(2));
    // A slow PLC leaves a wide gap between a write going out and its answer.
    ASSERT_TRUE(sim_->command("delay 200"));
    const size_t from = sim_->line_count();
    s_led = true;
    ASSERT_TRUE(sim_->wait_for(
        [&](const auto &lines) {
            const auto writes = PlcSimProcess::writes(lines, from);
            return !writes.empty() && writes.back()[kPlcHoldingRoomLight] == 1;
        },
        kCycleTimeoutMs));
    // Off again while the PLC is still answering the write that switched on.
    s_led = false;
    const size_t on_written = sim_->line_count();

    // The answer acknowledges what was written: on.
    EXPECT_TRUE(wait_until([] { return os_led.load(); }, kCycleTimeoutMs))
        << "the acknowledge followed the request instead of the write";
    // Off is acknowledged only after a write of off has gone out.
    ASSERT_TRUE(wait_until([] { return !os_led.load(); }, kCycleTimeoutMs));
    const auto writes = PlcSimProcess::writes(sim_->lines(), on_written);
    ASSERT_FALSE(writes.empty()) << "off acknowledged before it was written";
    EXPECT_EQ(writes.front()[kPlcHoldingRoomLight], 0);
}

TEST_F(PlcWorkerTest, MalformedAnswersCountAsFailedReadsAndNeverStopTheWorker)
{
    start();
    ASSERT_TRUE(cycles(2));
    ASSERT_TRUE(sim_->command("garbage read"));
    const size_t from = sim_->line_count();
    ASSERT_TRUE(wait_until([] { return g_opened > 0; }, kDialogTimeoutMs)) << "no dialog after malformed answers";
    {
        std::lock_guard<std::mutex> lock(g_screen_mutex);
        ASSERT_EQ(g_counted_at_open.size(), 1u);
        EXPECT_EQ(g_counted_at_open[0], 10u) << "each malformed answer is one failed read";
    }
    EXPECT_EQ(dlg_comm_warn.load(), kFakeDialog);
    // The cycle under way when the command came may still write; after the
    // first malformed answer nothing is written.
    const auto lines = sim_->lines();
    size_t first_failure = from;
    while (first_failure < lines.size() && lines[first_failure] != "garbage read")
        ++first_failure;
    EXPECT_TRUE(PlcSimProcess::writes(lines, first_failure).empty());

    // A few more, so every kind of malformed frame has come by at least twice.
    ASSERT_TRUE(sim_->wait_for([&](const auto &lines) { return PlcSimProcess::count(lines, "garbage read") >= 13; },
                               kDialogTimeoutMs));
    EXPECT_EQ(g_opened, 1) << "one dialog for the whole failure";

    ASSERT_TRUE(sim_->command("answer"));
    ASSERT_TRUE(wait_until([] { return g_closed > 0; }, kCycleTimeoutMs));
    EXPECT_EQ(dlg_comm_warn.load(), nullptr);
    s_white_plate = true;
    ASSERT_TRUE(cycles(3));
    EXPECT_TRUE(os_white_plate.load());
    EXPECT_TRUE(last_write_is({0, 0, 1}));
    EXPECT_EQ(g_opened, 1);
    EXPECT_EQ(g_closed, 1);
}

TEST_F(PlcWorkerTest, RefusedWritesBringTheDialogAfterTheSameCountAsSilence)
{
    for (const char *mode : {"exception write", "silent write"}) {
        SCOPED_TRACE(mode);
        g_counted_line = mode;
        g_counted_at_open.clear();
        g_opened = g_closed = 0;
        PLC_comm_terminated = false;
        start();
        ASSERT_TRUE(cycles(2));
        StdoutCapture out;
        ASSERT_TRUE(sim_->command(mode));
        // Reads still work: only the refused writes count.
        ASSERT_TRUE(wait_until([] { return g_opened > 0; }, kDialogTimeoutMs)) << "the operator was never told";
        {
            std::lock_guard<std::mutex> lock(g_screen_mutex);
            ASSERT_EQ(g_counted_at_open.size(), 1u);
            EXPECT_EQ(g_counted_at_open[0], 10u) << "the dialog comes with the tenth refused write";
        }
        ASSERT_TRUE(sim_->wait_for([&](const auto &lines) { return PlcSimProcess::count(lines, mode) >= 13; },
                                   kDialogTimeoutMs));
        EXPECT_EQ(out.count("Write Error"), 10u) << "one line a failure until the dialog tells, none after";
        EXPECT_EQ(g_opened, 1);

        ASSERT_TRUE(sim_->command("answer"));
        ASSERT_TRUE(wait_until([] { return g_closed > 0; }, kCycleTimeoutMs)) << "a good write did not end it";
        stop();
    }
}

TEST_F(PlcWorkerTest, PortAbsentAtStartOrGoneIsOpenedAgainOnceItIsThere)
{
    // The simulators change under the dialog: it only counts.
    plc_link_screen.open_comm_warn = count_open;
    const std::string port = root_->path("/dev/plc");
    ASSERT_TRUE(make_parent_dirs(port));
    setenv("TAVO_PLC_PORT", port.c_str(), 1);
    platform_init();
    start();
    ASSERT_TRUE(wait_until([] { return g_opened > 0; }, kDialogTimeoutMs)) << "no port, and no dialog";

    // The adapter appears late.
    ASSERT_EQ(symlink(sim_->port().c_str(), port.c_str()), 0);
    ASSERT_TRUE(wait_until([] { return g_closed > 0; }, kDialogTimeoutMs)) << "the port was never opened again";
    ASSERT_TRUE(cycles(2));

    // It goes away (the line hangs up) and comes back at the same place.
    sim_.reset();
    ASSERT_TRUE(wait_until([] { return g_opened > 1; }, kDialogTimeoutMs)) << "a hung-up line went unnoticed";
    sim_ = std::make_unique<PlcSimProcess>();
    ASSERT_EQ(unlink(port.c_str()), 0);
    ASSERT_EQ(symlink(sim_->port().c_str(), port.c_str()), 0);
    ASSERT_TRUE(wait_until([] { return g_closed > 1; }, kDialogTimeoutMs)) << "the port was never opened again";
    s_led = true;
    ASSERT_TRUE(cycles(2));
    EXPECT_TRUE(last_write_is({0, 1, 0}));
    EXPECT_TRUE(os_led.load());
}

TEST_F(PlcWorkerTest, RtsIsSetOnTheOpenPort)
{
    {
        std::lock_guard<std::mutex> lock(g_modem_mutex);
        g_modem_request_fds.clear();
    }
    start();
    ASSERT_TRUE(cycles(2));
    stop();
    std::lock_guard<std::mutex> lock(g_modem_mutex);
    ASSERT_FALSE(g_modem_request_fds.empty()) << "RTS never set";
    for (const int fd : g_modem_request_fds)
        EXPECT_GE(fd, 0) << "RTS set on a port not yet open";
}

TEST_F(PlcWorkerTest, LateAnswersAreDrainedNeverTakenForALaterRequest)
{
    // The PLC answers 100 ms after the response timeout: well inside the
    // silence the link waits for after a timed-out request.
    PlcLinkTiming timing = kPlcTestTiming;
    timing.response_timeout_usec = 100000;
    timing.drain_silence_us = 400000;
    plc_link_timing = timing;
    start();
    ASSERT_TRUE(cycles(2));
    ASSERT_TRUE(sim_->command("delay 200"));
    const unsigned long at_delay = plc_cycle_count;
    s_led = true;
    ASSERT_TRUE(wait_until([] { return g_opened > 0; }, kDialogTimeoutMs)) << "a PLC answering late went unreported";
    // The cycle under way when the delay came may still end.
    EXPECT_LE(plc_cycle_count.load(), at_delay + 1) << "a late answer was taken for a later request's";
    EXPECT_FALSE(os_led.load()) << "acknowledged on an answer to another request";

    ASSERT_TRUE(sim_->command("delay 0"));
    ASSERT_TRUE(wait_until([] { return g_closed > 0; }, kDialogTimeoutMs));
    ASSERT_TRUE(cycles(2));
    EXPECT_TRUE(os_led.load());
    EXPECT_TRUE(last_write_is({0, 1, 0}));
}

TEST_F(PlcWorkerTest, TerminationEndsWithinOneCycleAndClosesThePort)
{
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "PLC silent" : "PLC answering");
        PLC_comm_terminated = false;
        start();
        ASSERT_TRUE(cycles(2));
        EXPECT_TRUE(PLC_comm_running.load());
        EXPECT_TRUE(port_open(sim_->port()));
        if (silent) {
            ASSERT_TRUE(sim_->command("silent"));
            ASSERT_TRUE(sim_->wait_for(
                [](const auto &lines) { return PlcSimProcess::count(lines, "silent read") >= 2; }, kCycleTimeoutMs));
        }
        const unsigned long at_stop = plc_cycle_count;
        stop();
        EXPECT_LE(plc_cycle_count.load(), at_stop + 1);
        EXPECT_FALSE(port_open(sim_->port())) << "the context was not closed";
        EXPECT_FALSE(PLC_comm_running.load());
        // Nothing more reaches the PLC.
        const size_t lines = sim_->line_count();
        g_usleep(200 * 1000);
        EXPECT_EQ(sim_->line_count(), lines);
        ASSERT_TRUE(sim_->command("answer"));
    }
}

TEST_F(PlcWorkerTest, SetUpFailureEndsTheWorkerWithoutTrafficOrDialog)
{
    // An empty port cannot make an RTU context.
    setenv("TAVO_PLC_PORT", "", 1);
    platform_init();
    b_def_led = 1;
    const unsigned long cycles_before = plc_cycle_count;
    StdoutCapture out;
    start();
    // It ends by itself, without the terminate flag.
    g_thread_join(tag_);
    tag_ = nullptr;
    EXPECT_EQ(out.text(), "Set rts mode failed!\n");
    EXPECT_FALSE(PLC_comm_running.load()) << "ended, yet shown as running";
    EXPECT_TRUE(s_led.load()) << "the start-up steps come before the link";
    EXPECT_EQ(g_opened, 0);
    EXPECT_EQ(plc_cycle_count.load(), cycles_before);
    EXPECT_EQ(sim_->line_count(), 0u);
}

TEST_F(PlcWorkerTest, StartStepsFollowTheSettings)
{
    const struct {
        int led, bg_led, satudet;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.led << c.bg_led << c.satudet);
        reset_shared_flags();
        b_saturated = false;
        PLC_comm_terminated = false;
        {
            std::lock_guard<std::mutex> lock(g_screen_mutex);
            g_buttons_on.clear();
        }
        b_def_led = c.led;
        b_def_bg_led = c.bg_led;
        b_def_satudet = c.satudet;
        start();
        ASSERT_TRUE(cycles(2));
        stop();
        std::vector<GtkWidget *> expected;
        if (c.led)
            expected.push_back(kFakeLed);
        if (c.bg_led)
            expected.push_back(kFakeBgLed);
        {
            std::lock_guard<std::mutex> lock(g_screen_mutex);
            EXPECT_EQ(g_buttons_on, expected);
        }
        EXPECT_EQ(s_led.load(), c.led == 1);
        EXPECT_EQ(s_bg_led.load(), c.bg_led == 1);
        EXPECT_EQ(b_saturated.load(), c.satudet == 1);
        EXPECT_EQ(os_led.load(), c.led == 1);
        EXPECT_EQ(os_bg_led.load(), c.bg_led == 1);
    }
}

} // namespace

#include "cabinet/plc_link.h"

#include "cabinet/plc_registers.h"
#include "camera/camera.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/image_button.h"
#include "shell/main_widgets.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <unistd.h>

std::atomic<bool> PLC_comm_terminated{false};
GThread *PLC_comm_tag = nullptr;
std::atomic<bool> PLC_comm_running{false};
std::atomic<GtkWidget *> dlg_comm_warn{nullptr};
std::atomic<unsigned long> plc_cycle_count{0};

namespace {

// Failed reads in a row before the operator is told.
constexpr int kFailuresBeforeWarning = 10;
// Cycles of each blink phase of the filter icon.
constexpr uint16_t kBlinkPhaseCycles = 5;

const char kCommWarnMarkup[] = "<span font_desc=\"16\" foreground=\"red\">PLC communication error!</span>";

struct ModbusContextCloser {
    void operator()(modbus_t *ctx) const
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};
using ModbusContext = std::unique_ptr<modbus_t, ModbusContextCloser>;

// The filter icon from the PLC's filter sensing. The PLC reports the filter
// in or out; with neither, the icon blinks to show that it is moving.
struct FilterIndicator {
    int filter_flick_state_idx = 0; // 0 lit phase, 1 dark phase
    uint16_t filter_flick_state[2] = {0, 0};

    // The icon wanted after this cycle's input registers.
    bool next(const uint16_t *input)
    {
        if (input[kPlcInputFilterOn] != 0 || input[kPlcInputFilterOff] != 0) {
            filter_flick_state[0] = filter_flick_state[1] = 0;
            filter_flick_state_idx = 0;
            return input[kPlcInputFilterOn] != 0;
        }
        const bool lit_phase = filter_flick_state_idx == 0;
        uint16_t &count = filter_flick_state[filter_flick_state_idx];
        if (++count >= kBlinkPhaseCycles) {
            count = 0;
            filter_flick_state_idx = lit_phase ? 1 : 0;
        }
        return lit_phase;
    }
};

void toolkit_set_button_on(GtkWidget *button)
{
    mj_btn_set_on(button, true);
}

void toolkit_set_filter_shown(bool shown)
{
    if (shown)
        gtk_widget_show(img_filter);
    else
        gtk_widget_hide(img_filter);
}

void toolkit_close_comm_warn(GtkWidget *dialog)
{
    gtk_widget_destroy(dialog);
}

// Start-up light states and saturation marking from the settings.
void apply_start_settings()
{
    gdk_threads_enter();
    if (b_def_led) {
        plc_link_screen.set_button_on(btn_led);
        s_led = true;
    }
    if (b_def_bg_led) {
        plc_link_screen.set_button_on(btn_bg_led);
        s_bg_led = true;
    }
    if (b_def_satudet) {
        b_saturated = true;
        ring_camera_worker();
    }
    gdk_threads_leave();
}

// The RTU context for the PLC's port, not yet connected; NULL when the
// port's name cannot make one.
ModbusContext new_plc_context(const PlcLinkTiming &timing)
{
    ModbusContext ctx(modbus_new_rtu(platform_plc_port().c_str(), kPlcBaud, kPlcParity, kPlcDataBits,
                                     kPlcStopBits));
    if (!ctx)
        return nullptr;
    modbus_set_response_timeout(ctx.get(), timing.response_timeout_sec, timing.response_timeout_usec);
    modbus_set_byte_timeout(ctx.get(), timing.byte_timeout_sec, timing.byte_timeout_usec);
    modbus_set_error_recovery(ctx.get(), MODBUS_ERROR_RECOVERY_PROTOCOL);
    modbus_set_slave(ctx.get(), kPlcSlaveId);
    return ctx;
}

enum class Connection { Open, Absent, RtsRefused };

// (Re)opens the port. RTS is set on the open descriptor: set before, its
// ioctl goes nowhere. Whatever the line still held from before is dropped.
Connection connect_plc(modbus_t *plc)
{
    modbus_close(plc);
    if (modbus_connect(plc) == -1)
        return Connection::Absent;
    if (modbus_rtu_set_rts(plc, MODBUS_RTU_RTS_UP) == -1)
        return Connection::RtsRefused;
    modbus_flush(plc);
    return Connection::Open;
}

// A pause the terminate flag cuts short: closing the program must not sit
// out a retry.
void pause_unless_terminated(gulong microseconds)
{
    constexpr gulong kSlice = 20000;
    for (gulong slept = 0; slept < microseconds && !PLC_comm_terminated; slept += kSlice)
        g_usleep(std::min(kSlice, microseconds - slept));
}

// After a request that timed out, its answer may still be on its way; were
// it left on the line it would be taken for the next request's. The line has
// to stay quiet for the drain silence (what arrives meanwhile is thrown
// away), then it is flushed. A line that never falls quiet is given up on
// after a few silences' time.
void drain_line(modbus_t *plc, gulong silence_us)
{
    constexpr int kMaxSilences = 3;
    constexpr gint64 kSliceUs = 20000;
    const int fd = modbus_get_socket(plc);
    const gint64 start = g_get_monotonic_time();
    const gint64 give_up = start + kMaxSilences * gint64(silence_us);
    gint64 quiet_since = start;
    while (fd >= 0 && !PLC_comm_terminated) {
        const gint64 now = g_get_monotonic_time();
        if (now - quiet_since >= gint64(silence_us) || now >= give_up)
            break;
        pollfd line = {fd, POLLIN, 0};
        const gint64 wait_us = std::min(kSliceUs, gint64(silence_us) - (now - quiet_since));
        const int ready = poll(&line, 1, int((wait_us + 999) / 1000));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (ready > 0 && !(line.revents & POLLIN)))
            break;
        if (ready > 0) {
            uint8_t discarded[MODBUS_RTU_MAX_ADU_LENGTH];
            if (read(fd, discarded, sizeof discarded) <= 0)
                break;
            quiet_since = g_get_monotonic_time();
        }
    }
    modbus_flush(plc);
}

void open_comm_warn()
{
    gdk_threads_enter();
    dlg_comm_warn = plc_link_screen.open_comm_warn();
    gdk_threads_leave();
}

void close_comm_warn()
{
    gdk_threads_enter();
    // The operator may have closed it while the worker waited for the lock.
    if (GtkWidget *dialog = dlg_comm_warn.exchange(nullptr))
        plc_link_screen.close_comm_warn(dialog);
    gdk_threads_leave();
}

} // namespace

const PlcLinkScreen kPlcLinkToolkitScreen = {
    toolkit_set_button_on,
    toolkit_set_filter_shown,
    create_comm_warn_dlg,
    toolkit_close_comm_warn,
};
PlcLinkScreen plc_link_screen = kPlcLinkToolkitScreen;

const PlcLinkTiming kPlcLinkRealTiming = {
    // A silent PLC costs one response timeout per read; the byte timeout
    // ends a frame that stops half way.
    0, 300000, // response timeout
    0, 10000,  // byte timeout
    // After a failed read the PLC gets a second before it is asked again.
    1000000,
    // The PLC program is given 10 ms before and after each write.
    10000,
    300000,
};
PlcLinkTiming plc_link_timing = kPlcLinkRealTiming;

gint64 plc_acknowledge_wait_us()
{
    const PlcLinkTiming &t = plc_link_timing;
    const gint64 response_us = gint64(t.response_timeout_sec) * G_USEC_PER_SEC + t.response_timeout_usec;
    // The exchange under way fails: its answer times out, the line drains,
    // the retry pause passes. Then one whole cycle, its read and its write
    // each taking up to the response timeout.
    return response_us + gint64(t.drain_silence_us) + gint64(t.retry_pause_us) + 2 * response_us +
           2 * gint64(t.request_gap_us);
}

GtkWidget *create_comm_warn_dlg()
{
    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), kCommWarnMarkup);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), label, FALSE, FALSE, 0);
    gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_OK, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect(dialog, "response", G_CALLBACK(comm_warn_cb), nullptr);
    gtk_widget_show_all(dialog);
    return dialog;
}

void comm_warn_cb(GtkDialog *dialog, gint response, gpointer data)
{
    GtkWidget *widget = GTK_WIDGET(dialog);
    // Forget it only if it is still the one the worker knows.
    dlg_comm_warn.compare_exchange_strong(widget, nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

namespace {

// The worker's running state, set for exactly as long as the body runs.
struct RunningMark {
    RunningMark() { PLC_comm_running = true; }
    ~RunningMark() { PLC_comm_running = false; }
};

// Consecutive failed cycles: a read that failed, or a write the PLC did not
// take. Reported once they reach the warning count.
class FailureCount {
public:
    // One more failure; TRUE while it is still to be reported line by line
    // (the dialog says the rest).
    bool add()
    {
        ++count_;
        if (count_ >= kFailuresBeforeWarning && dlg_comm_warn == nullptr) {
            open_comm_warn();
            count_ = kFailuresBeforeWarning;
        }
        return count_ <= kFailuresBeforeWarning;
    }
    void clear()
    {
        count_ = 0;
        if (dlg_comm_warn != nullptr)
            close_comm_warn();
    }

private:
    int count_ = 0;
};

bool timed_out(int error)
{
    return error == ETIMEDOUT;
}

} // namespace

gpointer PLC_comm_thread(gpointer data)
{
    const RunningMark running;
    const PlcLinkTiming timing = plc_link_timing;
    apply_start_settings();

    ModbusContext ctx = new_plc_context(timing);
    if (!ctx) {
        printf("Set rts mode failed!\n");
        return nullptr;
    }
    modbus_t *plc = ctx.get();

    uint16_t input_regs[kPlcInputCount] = {};
    uint16_t holding_regs[kPlcHoldingCount] = {};
    FailureCount failures;
    FilterIndicator filter;
    bool old_filter_show_state = false; // the icon starts hidden
    // A port that is not there yet (an adapter that appears late, a cable
    // plugged in later) or that went away is opened again after each failed
    // read, at the retry pace.
    bool reconnect = true;

    while (!PLC_comm_terminated) {
        if (reconnect) {
            const Connection connection = connect_plc(plc);
            if (connection == Connection::RtsRefused) {
                printf("Set rts mode failed!\n");
                return nullptr;
            }
            reconnect = connection != Connection::Open;
        }
        int read = -1, read_errno = 0;
        if (!reconnect) {
            read = modbus_read_input_registers(plc, 0, kPlcInputCount, input_regs);
            read_errno = errno;
        }
        if (read != kPlcInputCount) {
            if (PLC_comm_terminated)
                break;
            if (timed_out(read_errno))
                drain_line(plc, timing.drain_silence_us);
            modbus_flush(plc);
            failures.add();
            reconnect = true;
            pause_unless_terminated(timing.retry_pause_us);
            continue;
        }
        modbus_flush(plc);

        const bool filter_show_state = filter.next(input_regs);
        if (filter_show_state != old_filter_show_state) {
            gdk_threads_enter();
            plc_link_screen.set_filter_shown(filter_show_state);
            gdk_threads_leave();
            old_filter_show_state = filter_show_state;
        }

        // What goes out is what gets acknowledged: a request changed during
        // the write is not in the PLC yet, and is acknowledged by the next
        // cycle's write.
        const bool bg_led = s_bg_led, led = s_led, white_plate = s_white_plate;
        holding_regs[kPlcHoldingBgLed] = plc_light_register(bg_led);
        holding_regs[kPlcHoldingRoomLight] = plc_light_register(led);
        holding_regs[kPlcHoldingWhitePlate] = plc_light_register(white_plate);

        g_usleep(timing.request_gap_us);
        const int written = modbus_write_registers(plc, 0, kPlcHoldingCount, holding_regs);
        const int write_errno = errno;
        if (written != kPlcHoldingCount && timed_out(write_errno))
            drain_line(plc, timing.drain_silence_us);
        modbus_flush(plc);
        ++plc_cycle_count;
        if (written != kPlcHoldingCount) {
            // A PLC that reads but refuses every write is as useless as a
            // silent one, and is reported the same way.
            if (failures.add())
                printf("Write Error %d, %s\n", written, modbus_strerror(write_errno));
            pause_unless_terminated(timing.retry_pause_us);
            continue;
        }
        os_bg_led = bg_led;
        os_led = led;
        os_white_plate = white_plate;
        failures.clear();
        g_usleep(timing.request_gap_us);
    }
    return nullptr;
}

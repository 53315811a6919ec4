#include "cabinet/plc_link.h"

#include "cabinet/plc_registers.h"
#include "camera/camera.h"
#include "platform/paths.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/image_button.h"
#include "shell/main_widgets.h"

#include <modbus/modbus.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

std::atomic<bool> PLC_comm_terminated{false};
GThread *PLC_comm_tag = nullptr;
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
    if (b_def_satudet)
        b_saturated = true;
    gdk_threads_leave();
}

// The RTU context on the PLC's port, or NULL when it cannot be set up.
ModbusContext open_plc(const PlcLinkTiming &timing)
{
    ModbusContext ctx(modbus_new_rtu(platform_plc_port().c_str(), kPlcBaud, kPlcParity, kPlcDataBits,
                                     kPlcStopBits));
    if (!ctx || modbus_rtu_set_rts(ctx.get(), MODBUS_RTU_RTS_UP) == -1) {
        printf("Set rts mode failed!\n");
        return nullptr;
    }
    modbus_set_response_timeout(ctx.get(), timing.response_timeout_sec, timing.response_timeout_usec);
    modbus_set_byte_timeout(ctx.get(), timing.byte_timeout_sec, timing.byte_timeout_usec);
    modbus_set_error_recovery(ctx.get(), MODBUS_ERROR_RECOVERY_PROTOCOL);
    modbus_set_slave(ctx.get(), kPlcSlaveId);
    // A port that does not open shows up as failed reads, which the error
    // dialog reports; there is nothing better to do with the result here.
    modbus_connect(ctx.get());
    return ctx;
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
};
PlcLinkTiming plc_link_timing = kPlcLinkRealTiming;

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

gpointer PLC_comm_thread(gpointer data)
{
    const PlcLinkTiming timing = plc_link_timing;
    apply_start_settings();

    ModbusContext ctx = open_plc(timing);
    if (!ctx)
        return nullptr;
    modbus_t *plc = ctx.get();

    uint16_t input_regs[kPlcInputCount] = {};
    uint16_t holding_regs[kPlcHoldingCount] = {};
    int comm_timeout_cnt = 0;
    FilterIndicator filter;
    bool old_filter_show_state = false; // the icon starts hidden

    while (!PLC_comm_terminated) {
        const int read = modbus_read_input_registers(plc, 0, kPlcInputCount, input_regs);
        modbus_flush(plc);
        if (read != kPlcInputCount) {
            if (PLC_comm_terminated)
                break;
            ++comm_timeout_cnt;
            if (comm_timeout_cnt >= kFailuresBeforeWarning && dlg_comm_warn == nullptr) {
                open_comm_warn();
                comm_timeout_cnt = kFailuresBeforeWarning;
            }
            modbus_flush(plc);
            g_usleep(timing.retry_pause_us);
            continue;
        }
        if (dlg_comm_warn != nullptr)
            close_comm_warn();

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
        modbus_flush(plc);
        if (written == kPlcHoldingCount) {
            os_bg_led = bg_led;
            os_led = led;
            os_white_plate = white_plate;
        } else {
            printf("Write Error %d, %s\n", written, modbus_strerror(write_errno));
        }

        comm_timeout_cnt = 0;
        g_usleep(timing.request_gap_us);
        ++plc_cycle_count;
    }
    return nullptr;
}

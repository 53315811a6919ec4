// The Modbus RTU link to the cabinet PLC.
//
// PLC_comm_thread polls the PLC without pause: each cycle reads the three
// input registers that drive the filter icon and writes the three holding
// registers with the requested light states (s_bg_led, s_led, s_white_plate),
// acknowledging them in os_bg_led, os_led, os_white_plate once the PLC has
// taken the write. Ten failed cycles in a row (a read that failed, or a write
// the PLC did not take) bring up the communication error dialog; the first
// whole good cycle takes it away again. After each failed read the port is
// opened afresh, so a PLC line that appears late or comes back is found.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>

// Set by destroy_app; the worker ends within one cycle of it.
extern std::atomic<bool> PLC_comm_terminated;
// The worker's thread while it runs (started by init_status).
extern GThread *PLC_comm_tag;
// TRUE from the worker's start until it ends, by the terminate flag or by
// itself (a port that cannot be set up); while it is FALSE no request is
// ever acknowledged, so nobody waits for one.
extern std::atomic<bool> PLC_comm_running;

// The communication error dialog while it is shown, else NULL. Created and
// destroyed only with the toolkit lock held (by the worker or comm_warn_cb).
extern std::atomic<GtkWidget *> dlg_comm_warn;

// Cycles completed with a good read, counted from start-up: lets the
// benchmark and the tests count cycles instead of timing them.
extern std::atomic<unsigned long> plc_cycle_count;

// How long a request may take to be acknowledged while the PLC works, at
// the timing the worker runs with (2.2 s at the real one): the exchange
// under way may fail once and the next cycle still take it. A requester
// that has waited this long goes on as if no PLC answered.
gint64 plc_acknowledge_wait_us();

// The worker thread body; returns NULL.
gpointer PLC_comm_thread(gpointer data);

// The modal "PLC communication error!" dialog, already shown.
GtkWidget *create_comm_warn_dlg();
// The dialog's "response" handler: destroys it and forgets it.
void comm_warn_cb(GtkDialog *dialog, gint response, gpointer data);

// What the worker does to the screen, each called with the toolkit lock
// held. The defaults work on the main window's widgets and the real dialog;
// the display-less worker tests put recording versions in their place
// before starting the worker.
struct PlcLinkScreen {
    void (*set_button_on)(GtkWidget *button); // start-up light state
    void (*set_filter_shown)(bool shown);     // img_filter
    GtkWidget *(*open_comm_warn)();
    void (*close_comm_warn)(GtkWidget *dialog);
};
extern PlcLinkScreen plc_link_screen;
// The toolkit versions, for restoring the defaults.
extern const PlcLinkScreen kPlcLinkToolkitScreen;

// The link's pauses and timeouts. The worker takes its copy as it starts, so
// this is set before the worker starts and never while it runs; it is not a
// flag the running worker follows. The program keeps the real figures; the
// tests shorten them so as not to sit out second-long retry pauses.
struct PlcLinkTiming {
    // Seconds and microseconds, as libmodbus takes them.
    uint32_t response_timeout_sec, response_timeout_usec;
    uint32_t byte_timeout_sec, byte_timeout_usec;
    gulong retry_pause_us; // after a failed read
    gulong request_gap_us; // before and after each write
    // After a request that timed out, the line must stay this quiet before
    // the next one goes out.
    gulong drain_silence_us;
};
extern PlcLinkTiming plc_link_timing;
// The figures the program runs with, for restoring the default.
extern const PlcLinkTiming kPlcLinkRealTiming;

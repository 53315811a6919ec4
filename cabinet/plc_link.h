// The Modbus RTU link to the cabinet PLC.
//
// PLC_comm_thread polls the PLC without pause: each cycle reads the three
// input registers that drive the filter icon and writes the three holding
// registers with the requested light states (s_bg_led, s_led, s_white_plate),
// acknowledging them in os_bg_led, os_led, os_white_plate once the PLC has
// taken the write. Ten failed reads in a row bring up the communication error
// dialog; the first good read takes it away again.
#pragma once

#include <gtk/gtk.h>

#include <atomic>

// Set by destroy_app; the worker ends within one cycle of it.
extern std::atomic<bool> PLC_comm_terminated;
// The worker's thread while it runs (started by init_status).
extern GThread *PLC_comm_tag;

// The communication error dialog while it is shown, else NULL. Created and
// destroyed only with the toolkit lock held (by the worker or comm_warn_cb).
extern std::atomic<GtkWidget *> dlg_comm_warn;

// Cycles completed with a good read, counted from start-up: lets the
// benchmark and the tests count cycles instead of timing them.
extern std::atomic<unsigned long> plc_cycle_count;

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

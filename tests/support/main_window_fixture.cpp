/*
 * Keeps one main window for the whole process and puts the state around it back before each test.
 */
#include "tests/support/main_window_fixture.h"

#include "images/images.h"
#include "shell/flags.h"
#include "shell/live_controls.h"
#include "shell/main_window.h"
#include "tests/support/gui_util.h"

bool build_main_window_once()
{
    static bool built = false;
    if (built)
        return false;
    initialize_images();
    createMainWindow();
    built = true;
    return true;
}

void clear_live_entries()
{
    const struct {
        GtkWidget *entry;
        void (*handler)(GtkEditable *, gpointer);
    } entries[] = {{en_exposure, integ_exposure_changed}, {en_gain, gain_changed}, {en_gamma, gamma_changed}};
    for (const auto &e : entries) {
        // The match is on function and data together, so it finds handlers connected with null
        // data; the unblock has to name the same pair.
        g_signal_handlers_block_by_func(e.entry, reinterpret_cast<gpointer>(e.handler), nullptr);
        gtk_entry_set_text(GTK_ENTRY(e.entry), "");
        g_signal_handlers_unblock_by_func(e.entry, reinterpret_cast<gpointer>(e.handler), nullptr);
    }
}

void MainWindowFixture::SetUp()
{
    root_ = std::make_unique<TempRoot>();
    reset_shared_flags();
    // Comes last, so that callbacks still queued see the new root and the reset flags.
    process_pending_events();
}

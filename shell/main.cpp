// The cabinet's control program.
#include "cabinet/plc_link.h"
#include "editor/editor_loader.h"
#include "images/images.h"
#include "saving/savefile.h"
#include "platform/paths.h"
#include "shell/flags.h"
#include "shell/font_warmup.h"
#include "shell/main_window.h"
#include "shell/pending_update.h"
#include "shell/startup.h"
#include "shell/ui.h"
#include "sim/install_camera.h"

#include <clocale>
#include <cstdlib>
#include <gtk/gtk.h>

int main(int argc, char **argv)
{
    // The locale comes first, before any thread reads it: the font thread
    // loads for the locale's language.
    gtk_set_locale();
    start_font_warmup("gtkrc");

    platform_init();
    install_camera_from_environment();
    apply_pending_update();
    start_decoding_images();

    // The image editor and its image libraries (their core included) are
    // loaded on the first Load, not here.
    set_editor_program_name(argv[0]);

    gdk_threads_init();
    gdk_threads_enter();

    reset_shared_flags();
    dlg_comm_warn = nullptr;

    gtk_init(&argc, &argv);
    font_warmup_screen_ready();
    // Numbers are written to the settings file and shown in the entries with
    // a point; a locale with a decimal comma would break both.
    setlocale(LC_NUMERIC, "C");
    gtk_rc_parse("gtkrc");

    gtk_init_add(init_status, nullptr);
    gtk_quit_add(1, destroy_app, nullptr);

    initialize_images();
    install_subsystem_hooks();

    set_root_cursor(GDK_LEFT_PTR);

    write_web_heading();

    // The main window's entries are the first to measure text. A font thread
    // that is not done by then (it does no more than the window would do
    // here itself) is left to finish on its own.
    adopt_warm_fonts(1000);
    createMainWindow();
    install_close_handler();
    gtk_main();

    gdk_threads_leave();
    return 0;
}

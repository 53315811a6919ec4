/*
 * Shows a modal About box whose text helpers turn the running kernel's release and the build
 * constants into lines. run_sys_info_dialog stacks those lines and blocks until the user dismisses
 * it. Its thermal label is shared through lb_cpu_thermal, with bCPUflag raised while the dialog is
 * up.
 */
#include "sysadmin/about_window.h"

#include "shell/ui.h"
#include "sysadmin/build_info.h"
#include "sysadmin/cpu_thermal.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <sys/utsname.h>

namespace {

const char kMaintenanceBackground[] = "#00BBBB";
const char kProductName[] = "XELTA";

GtkWidget *left_label(const std::string &text)
{
    GtkWidget *label = gtk_label_new(text.c_str());
    // 0.0 puts the text at the left edge and 0.5 centres it vertically; a GtkLabel otherwise
    // centres both ways.
    gtk_misc_set_alignment(GTK_MISC(label), 0.0f, 0.5f);
    return label;
}

} // namespace

std::string kernel_version()
{
    utsname names;
    if (uname(&names) != 0 || names.release[0] == '\0')
        return "unknown";
    return names.release;
}

std::string kernel_text() { return "Kernel: " + kernel_version(); }

std::string program_text()
{
    char version[64];
    // The suffix follows the minor number with no separator: 2, 5 and "b" give "2.5b". Text beyond
    // 63 characters is cut off.
    std::snprintf(version, sizeof version, "%d.%d%s", TAVO_VERSION_MAJOR, TAVO_VERSION_MINOR, TAVO_VERSION_SUFFIX);
    return std::string("Program: ") + version;
}

std::string build_text()
{
    char build[96];
    std::snprintf(build, sizeof build, "%d (%s)", TAVO_BUILD_NUMBER, TAVO_BUILD_TIME);
    return std::string("Build: ") + build;
}

void run_sys_info_dialog()
{
    bCPUflag = true;
    GtkWidget *dialog = gtk_dialog_new_with_buttons("About", nullptr, GTK_DIALOG_MODAL, GTK_STOCK_CANCEL,
                                                    GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(dialog, kMaintenanceBackground);

    GtkWidget *rows = gtk_vbox_new(TRUE, 0);
    gtk_box_pack_start(GTK_BOX(rows), gtk_label_new(kProductName), TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(rows), left_label(kernel_text()), TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(rows), left_label(program_text()), TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(rows), left_label(build_text()), TRUE, TRUE, 5);
    lb_cpu_thermal = left_label(cpu_thermal_text());
    gtk_box_pack_start(GTK_BOX(rows), lb_cpu_thermal, TRUE, TRUE, 5);
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), rows, TRUE, TRUE, 5);

    gtk_widget_show_all(dialog);
    // Runs a nested main loop, so the thermal label can still be redrawn while this call waits.
    gtk_dialog_run(GTK_DIALOG(dialog));
    // The monitor must not touch the label once it is gone.
    bCPUflag = false;
    lb_cpu_thermal = nullptr;
    // Destroys the packed labels too, hence the shared pointer is cleared first.
    gtk_widget_destroy(dialog);
}

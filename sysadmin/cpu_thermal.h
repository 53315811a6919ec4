// The CPU temperature line of the About dialog, which the shell's
// one-second monitor refreshes while the dialog is open.
#pragma once

#include <gtk/gtk.h>

#include <string>

// Set while the About dialog is open; that dialog's label, null while it is
// closed.
extern bool bCPUflag;
extern GtkWidget *lb_cpu_thermal;

// Sets lb_cpu_thermal to the current temperature while bCPUflag is set.
void Show_CPU_thermal();

// The label text: "CPU thermal: %.1f °C" with the whole degrees of the
// thermal zone; "CPU thermal: --" when the file is missing, cannot be read
// or holds no number.
std::string cpu_thermal_text();

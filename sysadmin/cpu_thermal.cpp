#include "sysadmin/cpu_thermal.h"

#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>

bool bCPUflag = false;
GtkWidget *lb_cpu_thermal = nullptr;

namespace {

const char *const kThermalZonePath = "/sys/class/thermal/thermal_zone0/temp";

} // namespace

std::string cpu_thermal_text()
{
    // A stream would open without close-on-exec, and a command run
    // meanwhile by another thread would inherit the descriptor.
    std::string word = "unknown";
    if (FILE *in = std::fopen(sys_path(kThermalZonePath).c_str(), "re")) {
        char text[32];
        if (std::fscanf(in, "%31s", text) == 1)
            word = text;
        std::fclose(in);
    }
    // Millidegrees to whole degrees: the label always shows a zero decimal.
    const int degrees = std::atoi(word.c_str()) / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "CPU thermal: %.1f \302\260C", static_cast<double>(degrees));
    return text;
}

void Show_CPU_thermal()
{
    if (!bCPUflag || lb_cpu_thermal == nullptr)
        return;
    gtk_label_set_text(GTK_LABEL(lb_cpu_thermal), cpu_thermal_text().c_str());
}

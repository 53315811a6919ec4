#include "sysadmin/cpu_thermal.h"

#include "platform/paths.h"

#include <cerrno>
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
    char word[32] = "";
    bool read = false;
    if (FILE *in = std::fopen(sys_path(kThermalZonePath).c_str(), "re")) {
        read = std::fscanf(in, "%31s", word) == 1;
        std::fclose(in);
    }
    // A machine without the sensor (no file, a file that cannot be read,
    // no number in it) has no temperature to show: a figure there would
    // be a false reading.
    char *end = nullptr;
    errno = 0;
    const long millidegrees = read ? std::strtol(word, &end, 10) : 0;
    if (!read || end == word || *end != '\0' || errno != 0)
        return "CPU thermal: --";
    // Millidegrees to whole degrees: the label always shows a zero decimal.
    const long degrees = millidegrees / 1000;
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

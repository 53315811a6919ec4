#include "shell/usb_worker.h"

#include "printing/p95d.h"
#include "shell/main_widgets.h"
#include "shell/usb_utils.h"

#include <gtk/gtk.h>

const gulong kUsbDetectRealPeriodUs = 500 * 1000;
gulong usb_detect_period_us = kUsbDetectRealPeriodUs;

namespace {

void set_icon_visible(GtkWidget *icon, bool visible)
{
    gdk_threads_enter();
    if (icon != nullptr) {
        if (visible)
            gtk_widget_show(icon);
        else
            gtk_widget_hide(icon);
    }
    gdk_threads_leave();
}

// Any answer but "not found" means something is on the bus: a busy or
// failing printer is still a printer.
bool printer_attached()
{
    P95IDinfo id{};
    return P95GetPrinterInfo(&id) != Error_DeviceNotFound;
}

} // namespace

gpointer USB_detect_thread(gpointer data)
{
    // Asked once: a printer plugged in later shows up only at the next start.
    if (printer_attached())
        set_icon_visible(img_usb_print, true);

    const gulong period_us = usb_detect_period_us;
    bool has_usb = false;
    while (!USB_detect_terminated) {
        const bool current_has_usb = hasUSBdisk();
        if (current_has_usb != has_usb) {
            set_icon_visible(img_usb_disk, current_has_usb);
            has_usb = current_has_usb;
        }
        g_usleep(period_us);
    }
    return nullptr;
}

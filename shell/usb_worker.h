// The USB presence worker: the printer icon from one probe of the printer
// library at start, the USB disk icon from the mount table twice a second.
#pragma once

#include "shell/worker_handles.h"

#include <glib.h>

// The pause between two reads of the mount table. The program keeps the
// real figure; the tests shorten it so as not to sit out every pass. Set
// before the worker starts, never while it runs.
extern gulong usb_detect_period_us;
// The figure the program runs with (half a second), for restoring it.
extern const gulong kUsbDetectRealPeriodUs;

// Thread body; returns NULL.
gpointer USB_detect_thread(gpointer data);

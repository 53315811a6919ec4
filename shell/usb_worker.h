// The USB presence worker: the printer icon from one probe of the printer
// library at start, the USB disk icon from the mount table twice a second.
#pragma once

#include "shell/worker_handles.h"

#include <glib.h>

// Thread body; returns NULL.
gpointer USB_detect_thread(gpointer data);

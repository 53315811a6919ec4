// The USB presence worker: the printer icon from one probe of the printer
// library at start, the USB disk icon from the mount table twice a second.
#pragma once

#include <atomic>
#include <glib.h>

// Thread handle (NULL while not running) and the terminate flag that
// destroy_app sets.
extern GThread *USB_detect_tag;
extern std::atomic<bool> USB_detect_terminated;

// Thread body; returns NULL.
gpointer USB_detect_thread(gpointer data);

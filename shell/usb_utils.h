// Whether the USB disk is mounted, and which disk the operator works on.
#pragma once

#include <glib.h>

// TRUE when a file system is mounted on "/usbdisk" (kUsbDiskRoot), as the
// mount table lists it. An unreadable table counts as no disk.
gboolean hasUSBdisk();

// 0 = the internal image store, 1 = the USB disk. Shared by the save window,
// the system window and the image chooser; each opens on the disk last
// chosen anywhere.
extern int disk_selection;

// Whether the USB disk is mounted.
#pragma once

#include <glib.h>

// The mount point the USB disk is mounted on, as the kernel lists it.
extern const char *const kUsbDiskMountPoint;

// TRUE when a file system is mounted on "/usbdisk", as the mount table
// lists it. An unreadable table counts as no disk.
gboolean hasUSBdisk();

// How full the image store and the USB disk are, in KiB.
//
// Used by the save window's usage line, the system window's file list and
// the copy to USB. GUI thread only.
#pragma once

// The USB disk's total size (df's 1K-blocks column) and used space (its Used
// column), as stat_usb last read them; both 0 while no USB disk is mounted.
// Free space on the USB disk is usb_size - usb_du.
extern int usb_size;
extern int usb_du;

// KiB used under path, as "du -s" run in that folder reports it (a path
// that is a link is measured where it leads); 0 when du gives no figure.
int get_du(const char *path);

// KiB used by the image store.
int get_du_internal();
// The image store's capacity: fixed at 14680064 KiB (14336 MiB), not measured.
int get_size_internal();

// Reads usb_size and usb_du from df when a USB disk is mounted, sets both to
// 0 when none is; when df gives no figures the two keep what they held.
void stat_usb();
// stat_usb(), then usb_du.
int get_du_usb();
// stat_usb(), then usb_size.
int get_size_usb();

// The Network Settings dialog: eth0's MAC address, and its address, netmask
// and gateway typed on the numeric keypad, checked as they are typed and
// written to the interfaces file on Apply.
#pragma once

#include <gtk/gtk.h>

// The texts read when the dialog opens; ip, netmask and gw then hold the
// last valid text of each field while it is open.
extern char hwaddr[21];
extern char ip[16], netmask[16], gw[16];

// The open dialog's widgets; null while it is closed.
extern GtkWidget *tcpip_dlg;
extern GtkWidget *en_hwaddr, *en_ip, *en_netmask, *en_gw;

// The System window's Network Settings handler: runs the dialog modally.
void run_tcpip_dlg();

// "changed" of the three address entries; data 0 (address), 1 (netmask),
// 2 (gateway). Sets Apply's sensitivity.
void entry_ip_changed(GtkEditable *editable, gpointer data);

// The red message when the file could not be stored.
extern const char *const kNetworkNotStoredMarkup;

// Closing a top-level window the way a window manager does, for the
// end-to-end tests and the start-up benchmark alike.
#pragma once

// Xlib's macros clash with GoogleTest, so Xlib stays out of this header;
// the types are named by their wire representation.
using Window = unsigned long;
struct _XDisplay;

// Sends WM_DELETE_WINDOW to the window and flushes the connection.
void send_wm_delete(_XDisplay *dpy, Window w);

/*
 * Builds the WM_DELETE_WINDOW client message by hand, sends it to the window's client and flushes,
 * so it leaves without a further Xlib call.
 */
#include <X11/Xlib.h>

#include "tests/e2e/wm_delete.h"

void send_wm_delete(Display *dpy, Window w)
{
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

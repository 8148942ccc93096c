// Kept apart from the tests: Xlib's names (Window, Status, ...) would clash
// with theirs.
#include "x11_close.h"

#include <X11/Xlib.h>

// Opens its own connection to the display, hand-builds the WM_PROTOCOLS message and closes the
// connection again on either result of the send.
bool send_close_request(const std::string &display, unsigned long window, std::string *why)
{
    Display *d = XOpenDisplay(display.c_str());
    if (!d) {
        *why = "cannot open display " + display;
        return false;
    }
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = (Window)window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev) != 0;
    // XSendEvent only queues the request; this waits until the server has processed it.
    XSync(d, False);
    XCloseDisplay(d);
    if (!sent)
        *why = "XSendEvent failed";
    return sent;
}

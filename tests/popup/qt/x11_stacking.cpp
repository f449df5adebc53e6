// Xlib stays in this file: its headers define names (Bool, Status, None)
// that the toolkit's and the test framework's headers use.
#include "x11_stacking.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

std::vector<unsigned long> StackingOrder() {
    std::vector<unsigned long> ids;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return ids;
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (list != None &&
        XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &left, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit properties out as longs.
        const unsigned long* windows = reinterpret_cast<const unsigned long*>(data);
        ids.assign(windows, windows + count);
    }
    if (data) XFree(data);
    XCloseDisplay(display);
    return ids;
}

// The window manager's stacking order of the display's managed windows.
#pragma once

#include <vector>

// The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING of the
// root window); empty when there is no such list. Read through Xlib, not
// by starting xprop: a fork from a multi-threaded process ends a
// ThreadSanitizer build.
std::vector<unsigned long> StackingOrder();

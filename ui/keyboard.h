// The main window's keyboard: moving the focus with Tab, the underlined
// letters of its buttons, Enter in the server fields.
#pragma once

#include "platform/window.h"

// Looks at one message of the main loop; TRUE when it was a keystroke for
// the main window that this used up, so that it goes no further.
plat::BOOL HandleMainWindowKey(const plat::MSG* msg);

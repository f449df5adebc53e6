// A desktop notification for texts that arrive while the user works in
// another window.
#pragma once

#include "platform/types.h"

// A text has arrived (length bytes, no NUL needed). With pop-up on and the
// main window not the active one, a notification follows within a second:
// one for all the texts of that second, with the first line of the newest.
void NoteArrivedText(const char* text, int length);

// The timer IDT_NOTIFICATION has run out: the notification is shown, unless
// the user has come to the window in the meantime.
void ShowTextNotification();

// The notification's callback message WM_NOTIFY_ICON: a click on it brings
// the main window forward.
void OnNotificationEvent(plat::LPARAM event);

// At exit: the notification and the icon go.
void RemoveTextNotification();

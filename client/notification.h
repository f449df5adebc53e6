// A desktop notification for texts that arrive while the user works in
// another window.
#pragma once

#include "platform/types.h"

extern bool notifyEnabled;  // a notification for text while elsewhere
extern bool soundEnabled;   // a sound for text while elsewhere

// A text has arrived (length bytes, no NUL needed). With the main window
// not the active one, a notification follows within a second when
// notifyEnabled (one for all the texts of that second, with the first line
// of the newest), carrying a sound when soundEnabled; with only
// soundEnabled, the sound alone.
void NoteArrivedText(const char* text, int length);

// The timer IDT_NOTIFICATION has run out: the notification or the sound
// comes, unless the user has come to the window in the meantime.
void ShowTextNotification();

// The notification's callback message WM_NOTIFY_ICON: a click on it brings
// the main window forward.
void OnNotificationEvent(plat::LPARAM event);

// At exit: the notification and the icon go.
void RemoveTextNotification();

// Texts that arrive within this time after the first give one notification.
inline constexpr plat::UINT NOTIFICATION_DELAY_MS = 1000;
// The most characters of a text's first line that a notification shows.
inline constexpr int SHOWN_LINE_LENGTH = 200;

// What a notification shows of a text (length bytes): its first line, up
// to the first CR, LF or NUL, cut to SHOWN_LINE_LENGTH characters with an
// ellipsis as the last one when it is longer. line holds
// SHOWN_LINE_LENGTH + 1 bytes.
void ShapeNotificationLine(const char* text, int length, char* line);

// For tests only: texts gather for delayMs before their notification
// instead of NOTIFICATION_DELAY_MS. The program never calls it.
void SetNotificationDelay(plat::UINT delayMs);

// Connecting again by itself: when the connection to the relay ends without
// the user's Trennen, the window shows the not-connected state and tries
// the server and port of its boxes again, silently, after 2 s and then at
// growing intervals of at most 30 s, until it is connected, the user
// presses Verbinden, changes the server or port, or quits. Each try runs in
// the background within the bounds of a lookup and a connect; the window
// stays usable meanwhile.
#pragma once

#include "platform/sockets.h"

extern bool reconnectEnabled;

// Switches connecting again on or off; off ends the tries under way.
void SetReconnect(bool on);

// Whether the connection, ending now without Trennen, is to be tried again
// (its end is then not reported).
bool RetryWanted();
// The connection that RetryWanted asked about is closed: the tries start.
void StartRetrying();

// Ends the tries (Verbinden, a changed server or port, quit); nothing
// happens when none run.
void StopRetrying();
bool Retrying();

// The events of a try: its timers (IDT_RETRY, IDT_RETRY_LIMIT), the end of
// its lookup (WM_LOOKUP_DONE) and the notifications of its socket
// (WM_SOCKET_NOTIFY). Each ignores what does not belong to a try under way.
void NoteRetryTimer(plat::UINT_PTR id);
void NoteRetryLookupDone(plat::WPARAM task, plat::LPARAM result);
void NoteRetrySocketEvent(plat::SOCKET socket, plat::LPARAM event);

// For tests only: the first pause and the longest one (in milliseconds)
// instead of 2 s and 30 s, so that a test of the tries need not wait the
// real pauses out. The program never calls it.
void SetRetryPauses(plat::UINT firstMs, plat::UINT longestMs);

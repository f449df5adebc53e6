// The client's one connection to a relay server and its control states.
#pragma once

#include "platform/sockets.h"

extern plat::SOCKET clientSocket;  // -1 when not connected

void ConnectToServer();
void DisconnectFromServer();
void ApplyAutoSendState();

// Trennen and quit: what waits in the output queue goes out first, within
// a bound; what cannot go out in time is reported. Then the connection is
// closed as DisconnectFromServer closes it, or reset when the bound ran
// out in the middle of a text, so that the peer gets no cut text.
void DisconnectAfterSending();

// The end of the host lookup (WM_LOOKUP_DONE) and of the connect
// (FD_CONNECT with its error code) that ConnectToServer waits for.
void NoteLookupDone(plat::WPARAM task, plat::LPARAM result);
void NoteConnectDone(int error);

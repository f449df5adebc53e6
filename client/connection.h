// The client's one connection to a relay server and its control states.
#pragma once

#include "platform/sockets.h"

extern plat::SOCKET clientSocket;  // -1 when not connected

void ConnectToServer();
void DisconnectFromServer();
void ApplyAutoSendState();

// Trennen and quit: what waits in the output queue goes out first, within
// a bound; what cannot go out in time is reported. Then the connection is
// closed in order: the client ends its side and waits, within a bound, for
// the server to end its own (a close with received bytes still unread
// would reset the connection and drop what the socket has not yet sent),
// then closes as DisconnectFromServer does. When the bound ran out in the
// middle of a text the connection is reset instead, so that the peer gets
// no cut text.
void DisconnectAfterSending();

// True while DisconnectAfterSending waits for the server's end of the
// connection: the end of the stream is then expected, not a failure.
bool AwaitingServerClose();

// The end of the host lookup (WM_LOOKUP_DONE) and of the connect
// (FD_CONNECT with its error code) that ConnectToServer waits for.
void NoteLookupDone(plat::WPARAM task, plat::LPARAM result);
void NoteConnectDone(int error);

// For tests only: the lookup and the connect wait at most these bounds (in
// milliseconds) instead of LOOKUP_TIME_LIMIT_MS and CONNECT_TIME_LIMIT_MS,
// so that a test of what follows a bound need not wait the real one out.
// The program never calls it.
void SetConnectWaitBounds(unsigned lookupMs, unsigned connectMs);

// The client's one connection to a relay server and its control states.
#pragma once

#include "platform/sockets.h"

extern plat::SOCKET clientSocket;  // -1 when not connected

inline constexpr int SERVER_NAME_SIZE = 128;  // at most 127 characters of the server box count

void ConnectToServer();
void DisconnectFromServer();
// While ConnectToServer waits for its lookup or its connect, the Verbinden
// button is grayed and the pointer is the busy one over the window.
bool ConnectAttemptRunning();

// The server box's name, and the address of the lookup's first result with
// the port box's port.
void ServerNameFromWindow(char (&name)[SERVER_NAME_SIZE]);
plat::sockaddr_in ServerAddressFromWindow(const plat::hostent* host);

// Makes a socket that has just connected the client's connection: it is
// registered for its events and the window shows the connected state. A
// failed registration is reported and the socket closed.
void StartConnection(plat::SOCKET connected);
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

// True while DisconnectAfterSending runs: an end of the connection then is
// the one the user asked for.
bool DisconnectRequested();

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

// The relay's end of the program's connection in the message-log benchmark,
// on plain POSIX sockets (kept apart from the platform headers).
#pragma once

#include <string>

// A listening socket on 127.0.0.1 with a free port; -1 on failure.
int ListenOnLoopback(int* port);
// Takes the one connection and closes the listener; -1 on failure.
int AcceptPeer(int listener);
// One send of the text and its NUL; false on failure.
bool SendText(int peer, const std::string& text);
void ClosePeer(int peer);

// What the relay tells the world besides its clients: its failures, and the
// notices it sends. Each program that hosts the relay links one
// implementation of these: the chat program shows the failures as message
// boxes on the hosting machine; the console relay writes them to standard
// error.
#pragma once

#include "platform/sockets.h"

// A failure of the relay, at level Error; message may hold one %s for the
// explanation of the relay thread's last socket error. Called on the relay's
// thread.
void ReportRelayError(const char* message);

// The same failure as a report made before (message, with the same socket
// error) came count more times within a minute of that report and was not
// reported again: a peer cannot keep the host behind boxes. The relay
// thread's last socket error is the one the report was made with, so that
// message formats as it did. Called on the relay's thread, once the minute
// is over or the relay ends.
void NoteRelayRepeats(const char* message, int count);

// A notice the relay has just sent to its clients (an arrival, a leave, a
// failed connection, the stop). Called on the relay's thread.
void NoteRelayNotice(const char* text);

// The relay listens on address (with the port the system picked when it was
// asked for port 0). Called on the relay's thread once, before it serves.
void NoteRelayListening(const plat::sockaddr_in& address);

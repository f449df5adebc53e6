// The chat program's relay thread: the relay loop of server/ on a thread of
// its own, on every local interface, its reports shown by the main window.
#pragma once

#include <cstdint>

// Starts the relay thread on port (host order; 0: a port the system picks);
// returns once it listens or its start has failed (reported).
void StartRelayServer(std::uint16_t port);

// Asks the relay thread, when one runs, to stop: each of its clients gets
// "Server wird beendet." and then the end of its connection. Returns at
// once.
void AskRelayServerToStop();

// Asks as AskRelayServerToStop does and returns once the thread has ended,
// at the latest when the stop sequence's bound has passed.
void StopRelayServer();

// The relay server thread.
#pragma once

#include <atomic>

enum ServerState { Running = 0, StopRequested = 1, Stopped = 2 };

extern std::atomic<int> serverState;

void StartRelayServer();

// The client's one connection to a relay server and its control states.
#pragma once

#include "platform/sockets.h"

extern plat::SOCKET clientSocket;  // -1 when not connected

void ConnectToServer();
void DisconnectFromServer();
void ApplyAutoSendState();

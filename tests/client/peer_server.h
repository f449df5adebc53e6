// A peer for the client under test: a listener on 127.0.0.1 and the one
// connection it accepted, on the platform's sockets.
#pragma once

#include <string>

#include "platform/sockets.h"

struct PeerServer {
    plat::SOCKET listener;
    plat::SOCKET peer;
    unsigned short port = 0;
    std::string received;  // everything read from the peer so far

    PeerServer();  // neither listening nor connected
    ~PeerServer();
    // Listens on the given port (0: any free one). A receive buffer size
    // other than 0 is set on the listener, so the accepted socket has it too.
    bool Listen(unsigned short wantedPort = 0, int receiveBuffer = 0);
    bool Accept(int ms = 2000);
    void Send(const std::string& bytes);
    // Reads what has arrived, without waiting; false once the peer closed.
    bool ReadAvailable();
    void Close();  // closes the accepted connection
    void StopListening();
};

// A peer for the client under test: a listener on 127.0.0.1 and the one
// connection it accepted, on the platform's sockets.
#pragma once

#include <string>

#include "platform/sockets.h"

struct PeerServer {
    plat::SOCKET listener;
    plat::SOCKET peer;
    plat::SOCKET filler;  // the connection that fills a silent listener's queue
    unsigned short port = 0;
    std::string received;  // everything read from the peer so far
    bool reset = false;    // the peer reset the connection (no orderly end)

    PeerServer();  // neither listening nor connected
    ~PeerServer();
    // Listens on the given port (0: any free one). A receive buffer size
    // other than 0 is set on the listener, so the accepted socket has it too.
    bool Listen(unsigned short wantedPort = 0, int receiveBuffer = 0);
    // Listens on a free port with an accept queue that one connection of
    // its own fills: the kernel drops every further SYN, as a switched-off
    // host or a dropping firewall would.
    bool ListenSilently();
    bool Accept(int ms = 2000);
    void Send(const std::string& bytes);
    // Reads what has arrived, without waiting; false once the peer closed
    // or reset the connection.
    bool ReadAvailable();
    void Close();  // closes the accepted connection
    void Reset();  // resets it (a close with a linger of zero)
    void StopListening();
};

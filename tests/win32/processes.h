// For the Windows tests that start the built programs under Wine and talk
// to them on 127.0.0.1.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

// The command line that starts a program of the build, named by its path
// on the Linux side (Wine's drive Z: is the Linux root).
inline std::string CommandLineOf(const char* unixPath) {
    std::string path = unixPath;
    for (char& c : path)
        if (c == '/') c = '\\';
    return "\"Z:" + path + "\"";
}

// A client socket connected to port on 127.0.0.1, whose receives give up
// after timeoutMs; INVALID_SOCKET when the connect fails.
inline SOCKET ConnectToLoopback(unsigned short port, DWORD timeoutMs) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Shared inside the Qt backend only: the POSIX socket layer's error mapping
// and the hooks through which the window notification (WSAAsyncSelect)
// learns what the socket calls did.
#pragma once

#include "platform/sockets.h"

#include <cstdint>

namespace plat::qt {

// WinSock code for an errno value. Unknown values give
// WSASYSCALLFAILURE_CODE, which has no explanation text.
inline constexpr int WSASYSCALLFAILURE_CODE = 10107;
int WsaErrorFromErrno(int error);
// WinSock code for a getaddrinfo result; systemError is errno at the time,
// used for EAI_SYSTEM.
int WsaErrorFromResolver(int status, int systemError);

// Installed by the notification code when it registers its first socket;
// every hook may be called from any thread.
struct AsyncSelectHooks {
    void (*receivedData)(SOCKET s);   // a recv returned data (or would block)
    void (*sendWouldBlock)(SOCKET s);  // a send failed with WSAEWOULDBLOCK
    void (*connecting)(SOCKET s);     // a non-blocking connect is under way
    void (*closing)(SOCKET s);         // closesocket is about to close s
};
void SetAsyncSelectHooks(const AsyncSelectHooks* hooks);

// A connection has been made on s (the socket layer notes its own connects
// and accepts; the notification code notes the end of a connect under way).
void NoteConnected(SOCKET s);

// The IPv4 addresses of a host name (network order, without repeats, at
// most `room`), through the test seam when one is set. Returns 0, or the
// WinSock code of the failure (WSANO_DATA when the name has no IPv4 address).
int ResolveIPv4(const char* name, std::uint32_t* addresses, int room, int* count);

}  // namespace plat::qt

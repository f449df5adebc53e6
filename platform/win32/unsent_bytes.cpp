// WinSock tells nothing about what a socket's send buffer still holds: the
// relay then judges a reader by what send takes.
#include "platform/sockets.h"

namespace plat {

int GetUnsentBytes(SOCKET, u_long*) {
    ::WSASetLastError(WSAEOPNOTSUPP);
    return SOCKET_ERROR;
}

}  // namespace plat

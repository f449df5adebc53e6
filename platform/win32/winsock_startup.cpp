// WSAStartup with the failure a test may ask for.
#include <atomic>

#include "platform/sockets.h"
#include "platform/testing.h"

namespace plat {
namespace {

std::atomic<int> failNextStartup{0};

}  // namespace

int WSAStartup(WORD version, WSADATA* data) {
    // A failed start leaves the socket layer unstarted, as the system's
    // own failure does: the caller's WSACleanup then fails harmlessly.
    if (int code = failNextStartup.exchange(0)) return code;
    return ::WSAStartup(version, data);
}

namespace test {

void FailNextWSAStartup(int code) { failNextStartup.store(code); }

}  // namespace test
}  // namespace plat

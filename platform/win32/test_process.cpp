// The start of a test process on Windows. The host lookups are led to the
// tests' name server (host_lookup_seam.cpp). The socket layer is started for
// the whole process, since tests use sockets without the program's own
// start (the Qt backend's sockets need none). Outside a network namespace of
// the test's own, the relay finder is switched off. The process gets a settings
// store of its own, as on the Qt backend: the current user's registry
// branch is redirected to a fresh key of this process and removed again at
// the end (unless PLAUDO_TEST_KEEP_CONFIG asks for the real branch). A
// crash ends the process without a dialog that would wait for a person.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/win32/backend.h"

namespace plat::test {

int StartTestProcess(int, char**, const std::function<int()>& run) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // The relay finder speaks multicast DNS only inside a network namespace
    // a test made (netns_pair.sh), never on the machine's network: this
    // process and the programs it starts keep it switched off elsewhere.
    if (!GetEnvironmentVariableA("PLAUDO_NETNS_SIDE", nullptr, 0)) SetEnvironmentVariableA("PLAUDO_NO_DISCOVERY", "1");
    win32::RedirectHostLookups();

    WSADATA socketLayer;
    if (::WSAStartup(MAKEWORD(2, 2), &socketLayer) != 0) {
        std::fprintf(stderr, "the socket layer does not start\n");
        return 1;
    }

    const std::string privateKey = "Software\\PlaudoTests\\" + std::to_string(GetCurrentProcessId());
    HKEY branch = nullptr;
    if (!std::getenv("PLAUDO_TEST_KEEP_CONFIG")) {
        if (RegCreateKeyA(HKEY_CURRENT_USER, privateKey.c_str(), &branch) != ERROR_SUCCESS ||
            RegOverridePredefKey(HKEY_CURRENT_USER, branch) != ERROR_SUCCESS) {
            std::fprintf(stderr, "cannot give the test process a registry branch of its own\n");
            return 1;
        }
    }

    const int result = run();

    if (branch) {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(branch);
        RegDeleteTreeA(HKEY_CURRENT_USER, privateKey.c_str());
    }
    return result;
}

}  // namespace plat::test

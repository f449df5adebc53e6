// Runs the program's relay server thread without a window, for the load
// generator.
//
//   relay_bench PORT
//
// The port goes into a private settings folder as "ServerPort"; every box
// the relay asks for is written to stderr instead of being shown. SIGUSR1
// prints the heap allocations made so far ("allocations N bytes B"), so the
// load generator can bracket its measured phase; SIGTERM or SIGINT ends the
// program. With PLAUDO_BENCH_NAGLE=1 the relay's requests for TCP_NODELAY
// are ignored, to measure the relay with Nagle's algorithm on.
//
// The relay binds every interface: run it inside a network namespace with
// only loopback (bench/relay_bench.sh does).
#include <QApplication>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "alloc_counter.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"

extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) {
    using Real = int (*)(int, int, int, const void*, socklen_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "setsockopt"));
    static const bool nagle = [] {
        const char* v = std::getenv("PLAUDO_BENCH_NAGLE");
        return v && std::strcmp(v, "1") == 0;
    }();
    if (nagle && level == IPPROTO_TCP && name == TCP_NODELAY) return 0;
    return real(fd, level, name, value, length);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "relay_bench PORT\n");
        return 2;
    }
    char folder[] = "/tmp/plaudo-relay-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // Neither the relay thread nor Qt's threads take the signals: this
    // thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    QApplication app(argc, argv);
    int boxes = 0;
    plat::test::SetMessageBoxRecorder([&boxes](const plat::test::MessageBoxCall& box) {
        ++boxes;
        std::fprintf(stderr, "relay_bench: box: %s\n", box.text.c_str());
        return plat::IDOK;
    });

    plat::WSADATA data;
    if (plat::WSAStartup(plat::MAKEWORD(2, 2), &data) != 0) {
        std::fprintf(stderr, "relay_bench: socket layer did not start\n");
        return 1;
    }
    WriteSetting("ServerPort", argv[1]);
    serverState = Running;
    StartRelayServer();
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) break;
        if (signal != SIGUSR1) break;
        std::printf("allocations %llu bytes %llu\n", AllocationCount(), AllocatedBytes());
        std::fflush(stdout);
    }
    std::printf("boxes %d\n", boxes);
    std::fflush(stdout);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // The relay thread is never joined; the end of the process ends it.
    std::_Exit(boxes == 0 ? 0 : 1);
}

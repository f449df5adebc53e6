// Runs the program's relay server thread without a window, for the load
// generator.
//
//   relay_bench PORT
//
// The port goes into a private settings folder as "ServerPort". SIGUSR1
// prints the heap allocations made so far ("allocations N bytes B"), so
// that the load generator can bracket its measured phase; SIGTERM or
// SIGINT ends the program, which then writes the first few of the relay's
// reports to standard error (a window that stands in for the main window
// takes them; nothing shows them while the relay serves, which would
// allocate). With PLAUDO_BENCH_NAGLE=1 the relay's requests for TCP_NODELAY
// are ignored (nagle_switch.cpp).
//
// The relay binds every interface: run it inside a network namespace with
// only loopback (bench/relay_bench.sh does).
#include <QApplication>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "alloc_counter.h"
#include "app/relay_reports.h"
#include "app/relay_thread.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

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
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGUSR1);
    sigaddset(&waited, SIGTERM);
    sigaddset(&waited, SIGINT);
    pthread_sigmask(SIG_BLOCK, &waited, nullptr);

    QApplication app(argc, argv);
    static int boxes = 0;
    plat::test::SetMessageBoxRecorder([](const plat::test::MessageBoxCall& box) {
        if (boxes++ < 3) std::fprintf(stderr, "relay_bench: box: %s\n", box.text.c_str());
        return IDOK;
    });

    mainWindow = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), nullptr,
                                    [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
                                        if (message != WM_RELAY_REPORT) return FALSE;
                                        ShowRelayReports();
                                        return TRUE;
                                    },
                                    0);

    plat::WSADATA data;
    if (plat::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::fprintf(stderr, "relay_bench: socket layer did not start\n");
        return 1;
    }
    serverState = ServerState::Running;
    StartRelayServer(PortNumber(argv[1]));
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        int signal = 0;
        if (sigwait(&waited, &signal) != 0) break;
        if (signal != SIGUSR1) break;
        unsigned long long count = AllocationCount(), bytes = AllocatedBytes();
        std::printf("allocations %llu bytes %llu\n", count, bytes);
        std::fflush(stdout);
    }
    plat::test::PumpMessages(0);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    // The relay thread is never joined; the end of the process ends it.
    std::_Exit(0);
}

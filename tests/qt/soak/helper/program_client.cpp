// One copy of the program's client as a receiver in the soak: the real main
// window (offscreen), connected through its Verbinden button, its log filled
// by the program's own receive code. When told that everything has been
// sent, it waits for the log to settle and checks it text by text.
//
//   soak_program_client PORT SENDERS TEXTS SEED LONGEST
// prints "connected" once connected, waits for a line on standard input,
// then prints "result ..." and ends with 0 when the log holds every text.
#include "../load.h"

#include "app/program.h"
#include "client/connection.h"
#include "client/receiving.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

#include <QApplication>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace plat;

namespace {

const char* const kNotices[] = {"Verbindung von 127.0.0.1 erhalten.", "Verbindung von 127.0.0.1 geschlossen."};

bool StdinHasLine() {
    pollfd ready{0, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

std::string LogText() {
    std::vector<char> buffer(static_cast<std::size_t>(logLength) + 16);
    const UINT length = GetDlgItemTextA(mainWindow, IDC_LOG, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), length);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    const int port = std::atoi(argv[1]);
    const int senders = std::atoi(argv[2]);
    const int texts = std::atoi(argv[3]);
    const std::uint64_t seed = std::strtoull(argv[4], nullptr, 10);
    const int longest = std::atoi(argv[5]);

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 3;
    BoxRecorder boxes;
    std::strcpy(userName, "soak");
    StoreQuietStart();
    WriteSetting("PopUp!", FLAG_FALSE);
    WriteSetting("AutoSenden", FLAG_TRUE);
    HWND window = CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    if (!window) return 4;
    SetDlgItemTextA(window, IDC_SERVER, "127.0.0.1");
    SetDlgItemTextA(window, IDC_PORT, std::to_string(port).c_str());
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_CONNECT)));
    plat::test::PumpMessages(20000, [] { return logLength > 0; });  // its own arrival notice
    if (logLength <= 0) return 5;
    std::printf("connected\n");
    std::fflush(stdout);

    // Serve the socket as the program's main loop would until told that
    // everything has been sent, then until the log stops growing.
    while (!StdinHasLine()) plat::test::PumpMessages(50);
    int settled = 0;
    for (int rounds = 0; rounds < 1200 && settled < 6; ++rounds) {
        const int before = logLength;
        plat::test::PumpMessages(50);
        settled = logLength == before ? settled + 1 : 0;
    }

    // The log: texts separated by CR LF, notices among them.
    const std::string log = LogText();
    load::Checker checker;
    checker.seed = seed;
    checker.longest = longest;
    load::Tally tally;
    std::string expected;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t length = 0;
        for (const char* notice : kNotices)
            if (log.compare(at, std::strlen(notice), notice) == 0) length = std::strlen(notice);
        const int sender = static_cast<unsigned char>(log[at]) - 0x80;
        if (length == 0 && sender >= 0 && sender < senders) {
            load::MakeText(seed, sender, checker.next[sender], expected, longest);
            length = expected.size();
        }
        if (length == 0 || at + length > log.size()) {
            tally.firstProblem = "no text at " + std::to_string(at) + " of " + std::to_string(log.size());
            break;
        }
        checker.Check(log.substr(at, length), tally);
        if (!tally.firstProblem.empty()) break;
        at += length;
        if (at < log.size() && log.compare(at, 2, "\r\n") != 0) {
            tally.firstProblem = "no line break after the text ending at " + std::to_string(at);
            break;
        }
        at += at < log.size() ? 2 : 0;
    }
    int missing = 0;
    for (int s = 0; s < senders; ++s) missing += texts - checker.next[s];
    const bool bookkept = logLength == static_cast<int>(log.size()) + 1;
    std::printf("result checked=%llu notices=%llu missing=%d boxes=%zu logLength=%s problem=%s\n",
                static_cast<unsigned long long>(tally.checked), static_cast<unsigned long long>(tally.notices), missing,
                boxes.size(), bookkept ? "right" : "wrong", tally.firstProblem.c_str());
    std::fflush(stdout);
    if (clientSocket != INVALID_SOCKET) {
        WSAAsyncSelect(clientSocket, window, WM_SOCKET_NOTIFY, 0);
        closesocket(clientSocket);
        clientSocket = INVALID_SOCKET;
    }
    WSACleanup();
    return missing == 0 && tally.firstProblem.empty() && boxes.empty() && bookkept ? 0 : 1;
}

// Message log benchmarks in the real main window on the offscreen platform.
//
//   Append/N        one text through the program's receive path (a relay
//                   socket here sends it, the socket notification reaches
//                   the main window, ReceiveMessage appends it), until it is
//                   in the log and the window has been repainted, with N
//                   lines already in the log. At N = MAX_LOG_LINES every
//                   append also drops the oldest line.
//   LongText/B      one text of 65,792 bytes, the longest a relay sends,
//                   through the receive path into an empty log until the
//                   window has been repainted: B = 1 one word without a
//                   blank (it breaks anywhere), B = 0 words of 7 letters.
//   ReplaceSel/N    the platform calls the receive path makes to append
//                   (EM_SETSEL to the end, EM_REPLACESEL, EM_LINESCROLL),
//                   made directly, until the window has been repainted.
//   Burst           10,000 texts sent at once by the relay socket, until
//                   the last of them is in the log.
//   BurstPerReceive the same texts appended with one EM_REPLACESEL per
//                   receive's worth of texts, for comparison.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/log_bench (the program sets it
// when it is not set). Google Benchmark flags apply.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "client/connection.h"
#include "loopback_peer.h"
#include "client/receiving.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;
using Clock = std::chrono::steady_clock;

namespace {

int relaySocket = -1;  // our end of the program's connection
int boxes = 0;

// A chat line of 64 bytes, like the load generator's.
std::string Line(int k) {
    char text[80];
    std::snprintf(text, sizeof text, "anna: Nachricht %07d aus dem Benchmark, etwas Text f\xFCr die Zeile", k);
    std::string s(text);
    s.resize(64, '.');
    return s;
}

void SendFromRelay(const std::string& text) {
    if (!SendText(relaySocket, text)) {
        std::fprintf(stderr, "log_bench: send failed\n");
        std::exit(1);
    }
}

// Serves the window until the log's bookkeeping has reached `length`, then
// lets it repaint.
void WaitForLogLength(int length) {
    if (!test::PumpMessages(30000, [length] { return logLength >= length; })) {
        std::fprintf(stderr, "log_bench: the log did not grow (logLength %d, wanted %d)\n", logLength, length);
        std::exit(1);
    }
    QApplication::processEvents();
}

// Fills the log with `lines` lines as if they had been received.
void FillLog(int lines) {
    ClearMessageLog();
    if (lines == 0) {
        QApplication::processEvents();
        return;
    }
    std::string all;
    all.reserve(size_t(lines) * 66);
    for (int k = 0; k < lines; ++k) {
        if (k) all += "\r\n";
        all += Line(k);
    }
    SetDlgItemTextA(mainWindow, IDC_LOG, all.c_str());
    logLength = int(all.size()) + 1;
    SendDlgItemMessageA(mainWindow, IDC_LOG, EM_LINESCROLL, 0, INT_MAX);
    QApplication::processEvents();
}

// The log is brought back to `lines` lines after this many appends, so that
// it stays within 1 % of its nominal size (an empty log after every append).
int RefillEvery(int lines) { return lines / 100 > 1 ? lines / 100 : 1; }

// Before each append: refills the log when it has grown too far; counts
// the appends since.
void KeepLogAt(int lines, int& added) {
    if (added >= RefillEvery(lines) || lines == 0) {
        FillLog(lines);
        added = 0;
    }
}

void Append(benchmark::State& state) {
    const int lines = int(state.range(0));
    // At the bound every append drops one line of the fill: one byte more
    // than that line, so that the log's length still tells the append.
    const bool trims = lines >= MAX_LOG_LINES;
    int added = RefillEvery(lines);
    int k = 0;
    for (auto _ : state) {
        KeepLogAt(lines, added);
        std::string text = Line(1000000 + k++) + (trims ? "+" : "");
        int want = logLength > 0 ? logLength + int(text.size()) + 2 : int(text.size()) + 1;
        if (trims) want -= int(Line(0).size()) + 2;
        auto t0 = Clock::now();
        SendFromRelay(text);
        WaitForLogLength(want);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        ++added;
    }
}

void ReplaceSel(benchmark::State& state) {
    const int lines = int(state.range(0));
    int added = RefillEvery(lines);
    int k = 0;
    for (auto _ : state) {
        KeepLogAt(lines, added);
        std::string text = Line(2000000 + k++);
        bool first = lines == 0 && added == 0;
        auto t0 = Clock::now();
        // The calls ReceiveMessage makes: caret to the end (select all, then
        // drop the selection), a line break unless the log is empty, the text.
        SendDlgItemMessageA(mainWindow, IDC_LOG, EM_SETSEL, 0, -1);
        SendDlgItemMessageA(mainWindow, IDC_LOG, EM_SETSEL, static_cast<WPARAM>(-1), -1);
        if (!first) SendDlgItemMessageA(mainWindow, IDC_LOG, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("\r\n"));
        SendDlgItemMessageA(mainWindow, IDC_LOG, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        SendDlgItemMessageA(mainWindow, IDC_LOG, EM_LINESCROLL, 0, INT_MAX);
        QApplication::processEvents();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        ++added;
    }
}

constexpr int BURST = 10000;

void Burst(benchmark::State& state) {
    for (auto _ : state) {
        FillLog(0);
        std::vector<std::string> texts;
        int want = 0;
        for (int k = 0; k < BURST; ++k) {
            texts.push_back(Line(k));
            want = k == 0 ? int(texts[0].size()) + 1 : want + int(texts[k].size()) + 2;
        }
        auto t0 = Clock::now();
        // All at once, one send per text, from another thread: the socket
        // cannot hold them all while the window is not reading.
        std::thread relay([&texts] {
            for (const std::string& t : texts) SendFromRelay(t);
        });
        WaitForLogLength(want);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        relay.join();
        // Every text arrived, in order, each on its own line.
        std::string expected;
        for (int k = 0; k < BURST; ++k) expected += (k ? "\r\n" : "") + texts[size_t(k)];
        std::vector<char> log(expected.size() + 16);
        GetDlgItemTextA(mainWindow, IDC_LOG, log.data(), int(log.size()));
        if (expected != log.data()) {
            state.SkipWithError("the log does not hold the burst as sent");
            break;
        }
    }
}

// The same burst put into the log with one EM_REPLACESEL per receive (all
// the texts a receive holds, joined by line breaks) instead of one per text:
// what the log would cost if ReceiveMessage appended per receive.
void BurstPerReceive(benchmark::State& state) {
    constexpr int TEXTS_PER_RECEIVE = CLIENT_RECEIVE_SIZE / 65;
    for (auto _ : state) {
        FillLog(0);
        auto t0 = Clock::now();
        for (int k = 0; k < BURST;) {
            std::string chunk;
            for (int j = 0; j < TEXTS_PER_RECEIVE && k < BURST; ++j, ++k) {
                if (k) chunk += "\r\n";
                chunk += Line(k);
            }
            SendDlgItemMessageA(mainWindow, IDC_LOG, EM_SETSEL, 0, -1);
            SendDlgItemMessageA(mainWindow, IDC_LOG, EM_SETSEL, static_cast<WPARAM>(-1), -1);
            SendDlgItemMessageA(mainWindow, IDC_LOG, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(chunk.c_str()));
            SendDlgItemMessageA(mainWindow, IDC_LOG, EM_LINESCROLL, 0, INT_MAX);
            QApplication::processEvents();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

void LongText(benchmark::State& state) {
    const bool oneWord = state.range(0) != 0;
    std::string text(MAX_RELAYED_TEXT - 1, 'w');
    if (!oneWord)
        for (size_t i = 7; i < text.size(); i += 8) text[i] = ' ';
    for (auto _ : state) {
        FillLog(0);
        auto t0 = Clock::now();
        SendFromRelay(text);
        WaitForLogLength(int(text.size()) + 1);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

// The log's sizes in lines, from empty to its bound.
void LogSizes(benchmark::internal::Benchmark* b) {
    for (int lines : {0, 1000, 10000, 100000, MAX_LOG_LINES}) b->Arg(lines);
    b->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(Append)->Apply(LogSizes);
BENCHMARK(LongText)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceSel)->Apply(LogSizes);
BENCHMARK(Burst)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BurstPerReceive)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The main window as the program creates it, quiet settings (no relay of
// its own, no automatic connection, no pop-up), connected to our socket.
bool OpenMainWindow() {
    WriteSetting("Server", "127.0.0.1");
    WriteSetting("AutoSenden", "True");
    WriteSetting("PopUp!", "False");
    WriteSetting("ServerAktiv", "False");
    WriteSetting("AutoConnect", "False");

    int port = 0;
    int listener = ListenOnLoopback(&port);
    if (listener < 0) return false;
    WriteSetting("Port", std::to_string(port).c_str());

    mainWindow = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    if (!mainWindow) return false;
    test::PumpMessages(100);
    ConnectToServer();
    relaySocket = AcceptPeer(listener);
    if (relaySocket < 0 || clientSocket == INVALID_SOCKET) return false;
    test::PumpMessages(100);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir configHome;
    setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    test::SetMessageBoxRecorder([](const test::MessageBoxCall& box) {
        ++boxes;
        std::fprintf(stderr, "log_bench: box: %s\n", box.text.c_str());
        return IDOK;
    });
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || !OpenMainWindow()) {
        std::fprintf(stderr, "log_bench: could not open the connected main window\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (relaySocket >= 0) ClosePeer(relaySocket);
    return boxes == 0 ? 0 : 1;
}

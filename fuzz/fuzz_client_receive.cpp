// The client's receive handling: ReceiveMessage on the real main window,
// fed through a local socket pair in the pieces the case asks for. The log
// must hold every ended text on a line of its own, a text longer than the
// relay's longest shown in pieces of that size, and the unfinished rest
// held back; the text is shown as it came (a lone LF as a line break), and
// logLength is the log's length plus one.
#include "app/program.h"
#include "client/connection.h"
#include "client/receiving.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

#include <QApplication>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int peer = -1;  // the relay's end of the pair
int boxes = 0;

// A text as the log gives it back: a lone LF becomes CR LF, a lone CR the
// stand-in the box shows for it.
std::string Shown(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            out += '?';
            continue;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string LogText(std::size_t most) {
    std::vector<char> buffer(most + 16);
    const plat::UINT length =
        plat::GetDlgItemTextA(mainWindow, IDC_LOG, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    char folder[] = "/tmp/plaudo-fuzz-client-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QApplication(*argc, *argv);
    plat::WSADATA data;
    plat::WSAStartup(plat::MAKEWORD(2, 2), &data);
    plat::test::SetMessageBoxRecorder([](const plat::test::MessageBoxCall& call) {
        std::fprintf(stderr, "box: %s\n", call.text.c_str());
        ++boxes;
        return 1;
    });
    WriteSetting("ServerAktiv", FLAG_FALSE);
    WriteSetting("AutoConnect", FLAG_FALSE);
    WriteSetting("PopUp!", FLAG_TRUE);
    if (!plat::CreateDialogParamA(instanceHandle, plat::MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0)) std::abort();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
    const int room = 1 << 20;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    peer = pair[0];
    clientSocket = pair[1];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    ClearMessageLog();
    DiscardHeldText();

    // Piece sizes from the first two bytes; the rest is what the relay sends.
    unsigned state = data[0] | (data[1] << 8);
    const std::size_t largest = 1 + state % 140000;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const std::size_t count = size - 2;
    for (std::size_t at = 0; at < count;) {
        state = state * 1103515245u + 12345u;
        std::size_t piece = 1 + (state >> 8) % largest;
        if (piece > count - at) piece = count - at;
        if (::send(peer, bytes + at, piece, 0) != static_cast<ssize_t>(piece)) std::abort();
        at += piece;
        int waiting = 0;
        do {
            ReceiveMessage();
            ::ioctl(clientSocket, FIONREAD, &waiting);
        } while (waiting > 0);
    }

    // The model: texts at their NULs, held text shown in pieces of the
    // relay's longest text.
    const std::size_t limit = MAX_RELAYED_TEXT - 1;
    std::string expected;
    bool any = false;
    std::string held;
    auto append = [&] {
        if (any) expected += "\r\n";
        expected += Shown(held);
        any = true;
        held.clear();
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] == '\0') {
            append();
        } else {
            if (held.size() == limit) append();
            held += bytes[i];
        }
    }
    const std::string log = LogText(2 * expected.size());
    if (log != expected) {
        std::size_t same = 0;
        while (same < log.size() && same < expected.size() && log[same] == expected[same]) ++same;
        std::fprintf(stderr, "log of %zu bytes, expected %zu, alike for %zu\n", log.size(), expected.size(), same);
        std::abort();
    }
    if ((logLength > 0) != any || boxes != 0 || clientSocket == plat::INVALID_SOCKET) std::abort();
    // The bookkeeping is the log's length plus one, in the box's own count.
    if (any && logLength != static_cast<int>(log.size()) + 1) {
        std::fprintf(stderr, "logLength %d for a log of %zu bytes\n", logLength, log.size());
        std::abort();
    }
    return 0;
}

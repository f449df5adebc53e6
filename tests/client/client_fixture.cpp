#include "client_fixture.h"

#include <chrono>
#include <cstring>

#include "app/program.h"
#include "app/relay_thread.h"
#include "client/connection.h"
#include "client/network_wait.h"
#include "client/receiving.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

// The order matters: connection_test.cpp pairs its ten expected states with these entries by
// index.
const int kAllControls[10] = {IDC_INPUT, IDC_SEND,         IDC_AUTOSEND, IDC_LOG,     IDC_SERVER_LABEL,
                              IDC_SERVER, IDC_PORT_LABEL, IDC_PORT,     IDC_CONNECT, IDC_CLEAR};

void ClientTest::SetUp() {
    WSADATA data;
    ASSERT_EQ(plat::WSAStartup(MAKEWORD(2, 2), &data), 0);
    std::strcpy(userName, "anna");
    clientSocket = INVALID_SOCKET;
    ASSERT_TRUE(server.Listen());
}

void ClientTest::TearDown() {
    if (clientSocket != INVALID_SOCKET) {
        WSAAsyncSelect(clientSocket, window, WM_SOCKET_NOTIFY, 0);
        closesocket(clientSocket);
        clientSocket = INVALID_SOCKET;
    }
    plat::test::SetHostLookup({});
    SetConnectWaitBounds(LOOKUP_TIME_LIMIT_MS, CONNECT_TIME_LIMIT_MS);
    WSACleanup();
}

void ClientTest::OpenWindow(bool autoSend) {
    // Neither a relay of our own nor a connection at start; the test decides.
    StoreQuietStart();
    WriteSetting("PopUp!", FLAG_FALSE);
    WriteSetting("AutoSenden", autoSend ? FLAG_TRUE : FLAG_FALSE);
    accelerators = LoadAcceleratorsA(instanceHandle, MAKEINTRESOURCEA(IDR_ACCELERATOR));
    window = CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window, mainWindow);
    Pump(50);  // the typing limits are posted
    boxes.clear();
}

bool ClientTest::Pump(int ms, const std::function<bool()>& done) {
    return plat::test::PumpMessages(ms, done, accelerators, window);
}

bool ClientTest::PumpUntilReceived(std::size_t count, int ms) {
    return Pump(ms, [&] {
        // The peer reads only when asked, so each check first drains its socket.
        server.ReadAvailable();
        return server.received.size() >= count;
    });
}

bool ClientTest::PumpUntilLog(const std::string& text, int ms) {
    return Pump(ms, [&] { return Text(IDC_LOG) == text; });
}

void ClientTest::ConnectToPeer() {
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, std::to_string(server.port));
    Command(IDC_CONNECT);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE(clientSocket, INVALID_SOCKET) << (boxes.empty() ? "" : boxes.front().text);
    ASSERT_TRUE(server.Accept());
    Pump(20);
}

void ClientTest::ConnectToOwnRelay() {
    StartRelayServer(0);  // any free port
    ASSERT_TRUE(Pump(5000, [] { return ProbeRelayServer().port != 0; }));
    SetText(IDC_SERVER, "localhost");
    SetText(IDC_PORT, std::to_string(ProbeRelayServer().port));
    Command(IDC_CONNECT);
    ASSERT_NE(clientSocket, INVALID_SOCKET);
}

void ClientTest::ConnectThroughSmallBuffers() {
    // Replaces the listener from SetUp; ConnectToPeer reads server.port afterwards and so finds
    // the new one.
    server.StopListening();
    ASSERT_TRUE(server.Listen(0, 4096));
    ConnectToPeer();
    int small = 4096;
    // Possible only now, since connecting creates the client's socket.
    setsockopt(clientSocket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);
}

void ClientTest::Command(int id) {
    // Sent straight to the dialog procedure, so it works even for a disabled control and returns
    // when the handler is done.
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(Item(id)));
}

void ClientTest::ExpectCommandWaitsForTheBound(int id, unsigned limitMs) {
    const auto start = std::chrono::steady_clock::now();
    Command(id);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A limit of 5000 accepts 4900 to 8000 ms. The cast comes first because an unsigned limit
    // below 100 would wrap.
    EXPECT_GE(waited, static_cast<long long>(limitMs) - 100);
    EXPECT_LE(waited, static_cast<long long>(limitMs) + 3000);
}

HWND ClientTest::Item(int id) { return GetDlgItem(window, id); }

std::string ClientTest::Text(int id) {
    // Longer texts would be cut to 1,048,575 characters.
    std::vector<char> buffer(1 << 20);
    UINT length = GetDlgItemTextA(window, id, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), length);
}

void ClientTest::SetText(int id, const std::string& text) { SetDlgItemTextA(window, id, text.c_str()); }

bool ClientTest::Enabled(int id) { return IsWindowEnabled(Item(id)) != FALSE; }

bool ClientTest::HasFocus(int id) { return GetFocus() == Item(id); }

ControlSnapshot ClientTest::Snapshot() {
    // The values follow the field order of ControlSnapshot; the empty braces are enabled, filled
    // below.
    ControlSnapshot s{Text(IDC_SERVER), Text(IDC_PORT), Text(IDC_CONNECT), Text(IDC_INPUT), Text(IDC_LOG), {},
                      SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0)};
    for (int id : kAllControls) s.enabled.push_back(Enabled(id));
    return s;
}

void ClientTest::Type(int id, const std::string& text) {
    plat::test::TypeText(Item(id), text.c_str());
    Pump(20);
}

void ClientTest::Key(int id, UINT virtualKey, UINT modifiers) {
    plat::test::PressKey(Item(id), virtualKey, modifiers);
    Pump(20);
}

void ClientTest::Click(int id) {
    plat::test::ClickButton(Item(id));
    Pump(20);
}

std::string ClientTest::ExpectedReport(const char* message, int code) {
    char text[REPORT_BUFFER_SIZE];
    // Uses the program's own formatter, so tests check the message and code without spelling out
    // the explanation.
    FormatReport(message, code, text, sizeof text);
    return text;
}

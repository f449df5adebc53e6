// The chat program's relay thread on WinSock: 63 clients take the slots
// and hear of every arrival, the 64th gets the refusal and is closed; a
// text goes to all; a client that leaves, and one whose connection fails
// (urgent data), are dropped with the notice to the others; a freed slot
// takes a newcomer; the stop notice reaches everybody.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/relay_thread.h"
#include "protocol/wire.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "win32/processes.h"

namespace {

constexpr DWORD WAIT_MS = 10000;
const std::string ARRIVAL = "Verbindung von 127.0.0.1 erhalten.";
const std::string LEAVE = "Verbindung von 127.0.0.1 geschlossen.";
const std::string FAILURE = "Verbindung von 127.0.0.1 produzierte Fehler.";

// One plain client of the relay, reading whole texts.
struct Client {
    SOCKET socket;
    std::string pending;  // bytes after the last terminator

    explicit Client(unsigned short port) : socket(ConnectToLoopback(port, WAIT_MS)) {
        EXPECT_NE(socket, INVALID_SOCKET) << WSAGetLastError();
    }
    ~Client() { Close(); }
    void Close() {
        if (socket != INVALID_SOCKET) closesocket(socket);
        socket = INVALID_SOCKET;
    }

    // The next text; "<end>" when the connection ends, "<silent>" when
    // nothing comes in time.
    std::string Next() {
        for (;;) {
            const std::size_t nul = pending.find('\0');
            if (nul != std::string::npos) {
                std::string text = pending.substr(0, nul);
                pending.erase(0, nul + 1);
                return text;
            }
            char buffer[4096];
            const int n = recv(socket, buffer, sizeof buffer, 0);
            if (n > 0) {
                pending.append(buffer, n);
                continue;
            }
            return n == 0 || WSAGetLastError() != WSAETIMEDOUT ? "<end>" : "<silent>";
        }
    }
    void Send(const std::string& text) {
        ASSERT_EQ(send(socket, text.c_str(), static_cast<int>(text.size()) + 1, 0), static_cast<int>(text.size()) + 1);
    }
};

TEST(RelayOnWinSock, SixtyThreeClientsTheRefusalTheDropsAndTheStop) {
    StartRelayServer(0);  // a free port
    const DWORD start = GetTickCount();
    while (ProbeRelayServer().port == 0 && GetTickCount() - start < WAIT_MS) Sleep(10);
    const auto port = static_cast<unsigned short>(ProbeRelayServer().port);
    ASSERT_NE(port, 0);

    // Each arrival is told to everybody there, the newcomer included.
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 63; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        for (auto& client : clients) ASSERT_EQ(client->Next(), ARRIVAL) << "client " << i;
    }
    EXPECT_EQ(ProbeRelayServer().clientCount, 63);

    Client surplus(port);
    EXPECT_EQ(surplus.Next(), NOTICE_TOO_MANY);
    EXPECT_EQ(surplus.Next(), "<end>");

    clients[5]->Send("anna: hallo alle");
    for (auto& client : clients) EXPECT_EQ(client->Next(), "anna: hallo alle");

    clients[7]->Close();
    for (int i = 0; i < 63; ++i) {
        if (i == 7) continue;
        EXPECT_EQ(clients[i]->Next(), LEAVE) << "client " << i;
    }

    // Urgent data is the exceptional condition: the connection failed.
    ASSERT_EQ(send(clients[9]->socket, "!", 1, MSG_OOB), 1);
    for (int i = 0; i < 63; ++i) {
        if (i == 7 || i == 9) continue;
        EXPECT_EQ(clients[i]->Next(), FAILURE) << "client " << i;
    }
    EXPECT_EQ(clients[9]->Next(), "<end>");
    EXPECT_EQ(ProbeRelayServer().clientCount, 61);

    // A freed slot takes a newcomer.
    clients[7] = std::make_unique<Client>(port);
    for (int i = 0; i < 63; ++i) {
        if (i == 9) continue;
        EXPECT_EQ(clients[i]->Next(), ARRIVAL) << "client " << i;
    }

    serverState = ServerState::StopRequested;
    for (int i = 0; i < 63; ++i) {
        if (i == 9) continue;
        EXPECT_EQ(clients[i]->Next(), NOTICE_STOPPING) << "client " << i;
        EXPECT_EQ(clients[i]->Next(), "<end>") << "client " << i;
    }
}

}  // namespace

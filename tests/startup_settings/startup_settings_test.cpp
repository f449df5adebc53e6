// The stored settings filling the real main window at start, the defaults
// written for missing values, the relay and the automatic connection, and
// the save at the orderly exit. Each test is a process of its own with an
// empty settings folder; tests that start the relay point it at a free port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "app/startup.h"
#include "client/connection.h"
#include "client/receiving.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "support/free_port.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

const char* const VALUE_NAMES[] = {"Server", "Port", "AutoSenden", "PopUp!", "ServerPort", "ServerAktiv", "AutoConnect"};

std::string Stored(const char* name) {
    char text[SETTING_SIZE];
    ReadSetting(name, text);
    return text;
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on a port the system chose; 0 as port on failure.
SOCKET Listen(int* port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    int size = sizeof address;
    *port = 0;
    if (s == INVALID_SOCKET) return s;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(s, 4) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        *port = ntohs(address.sin_port);
    return s;
}

bool HasPendingConnection(SOCKET listener) {
    plat::fd_set ready;
    SocketSetClear(&ready);
    SocketSetAdd(listener, &ready);
    plat::timeval now{0, 0};
    return select(0, &ready, nullptr, nullptr, &now) == 1;
}

// Connects to the relay on port and returns the first text it sends (the
// notice of this connection's arrival), or "" when there is none.
std::string FirstTextFromRelay(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    std::string text;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        DWORD timeout = 3000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        char c;
        while (recv(s, &c, 1, 0) == 1 && c != '\0') text += c;
    }
    closesocket(s);
    return text;
}

class StartupSettings : public ::testing::Test {
protected:
    // A program start: the main window's initialisation runs the stored
    // settings into it.
    void Start() {
        HWND window = CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window, mainWindow);
    }

    std::string Text(int id) {
        char text[1024];
        GetDlgItemTextA(mainWindow, id, text, sizeof text);
        return text;
    }
    bool Ticked(int id) { return SendDlgItemMessageA(mainWindow, id, BM_GETCHECK, 0, 0) == 1; }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(mainWindow, id)) != FALSE; }

    std::vector<std::string> Boxes() { return boxes.Texts(); }

    BoxRecorder boxes;
};

TEST_F(StartupSettings, FirstStartWritesTheDefaultsHostsTheRelayAndDoesNotConnect) {
    // Only the relay's port is stored, so that parallel runs do not meet on
    // the default port.
    int relayPort = FreePort();
    WriteSetting("ServerPort", std::to_string(relayPort).c_str());

    Start();

    EXPECT_EQ(Stored("Server"), "localhost");
    EXPECT_EQ(Stored("Port"), "2048");
    EXPECT_EQ(Stored("AutoSenden"), "True");
    EXPECT_EQ(Stored("PopUp!"), "True");
    EXPECT_EQ(Stored("ServerPort"), std::to_string(relayPort));
    EXPECT_EQ(Stored("ServerAktiv"), "True");
    EXPECT_EQ(Stored("AutoConnect"), "True");

    EXPECT_EQ(Text(IDC_SERVER), "localhost");
    EXPECT_EQ(Text(IDC_PORT), "2048");
    EXPECT_TRUE(Ticked(IDC_AUTOSEND));
    EXPECT_TRUE(popUpEnabled);

    // No attempt: an attempt would either connect or show its failure.
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
    EXPECT_FALSE(Enabled(IDC_INPUT));
    EXPECT_FALSE(Enabled(IDC_SEND));
    EXPECT_FALSE(Enabled(IDC_AUTOSEND));
    EXPECT_TRUE(Enabled(IDC_SERVER));
    EXPECT_TRUE(Boxes().empty());

    // The relay listens by the time the start is over.
    EXPECT_EQ(FirstTextFromRelay(relayPort), "Verbindung von 127.0.0.1 erhalten.");
}

TEST_F(StartupSettings, MissingServerPortIsWrittenAlsoWhenTheRelayIsOff) {
    WriteSetting("ServerAktiv", "False");

    Start();

    EXPECT_EQ(Stored("ServerPort"), "2048");
    EXPECT_EQ(Stored("ServerAktiv"), "False");
    EXPECT_EQ(Stored("AutoConnect"), "True");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(StartupSettings, SecondStartHostsTheRelayAndConnectsToIt) {
    // What the first start wrote, with a free port in place of 2048.
    std::string port = std::to_string(FreePort());
    const char* values[][2] = {{"Server", "localhost"}, {"Port", port.c_str()},        {"AutoSenden", "True"},
                               {"PopUp!", "True"},      {"ServerPort", port.c_str()}, {"ServerAktiv", "True"},
                               {"AutoConnect", "True"}};
    for (auto& value : values) WriteSetting(value[0], value[1]);

    Start();

    ASSERT_NE(clientSocket, INVALID_SOCKET) << (Boxes().empty() ? "" : Boxes()[0]);
    EXPECT_EQ(Text(IDC_CONNECT), "&Trennen");
    EXPECT_TRUE(Enabled(IDC_INPUT));
    EXPECT_TRUE(Enabled(IDC_AUTOSEND));
    EXPECT_FALSE(Enabled(IDC_SEND));  // AutoSenden is ticked
    EXPECT_FALSE(Enabled(IDC_SERVER));
    EXPECT_TRUE(Boxes().empty());

    // The relay greets the new client; the greeting reaches the log.
    EXPECT_TRUE(test::PumpMessages(5000, [&] { return Text(IDC_LOG) == "Verbindung von 127.0.0.1 erhalten."; }))
        << Text(IDC_LOG);

    // The orderly exit disconnects and saves what the start read.
    SendMessageA(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    for (auto& value : values) EXPECT_EQ(Stored(value[0]), value[1]) << value[0];
    EXPECT_TRUE(Boxes().empty());
}

// "AutoConnect" as stored: only the exact text "True" connects, and the start
// writes nothing over a value that is there.
struct AutoConnectCase {
    const char* name;
    const char* stored;
    bool connects;
};

void PrintTo(const AutoConnectCase& c, std::ostream* out) { *out << c.name; }

class AutoConnect : public StartupSettings, public ::testing::WithParamInterface<AutoConnectCase> {};

TEST_P(AutoConnect, OnlyExactTrueConnects) {
    int port;
    SOCKET listener = Listen(&port);
    ASSERT_NE(port, 0);
    WriteSetting("Server", "127.0.0.1");
    WriteSetting("Port", std::to_string(port).c_str());
    WriteSetting("ServerAktiv", "False");
    WriteSetting("AutoConnect", GetParam().stored);

    Start();

    EXPECT_EQ(HasPendingConnection(listener), GetParam().connects);
    EXPECT_EQ(clientSocket != INVALID_SOCKET, GetParam().connects);
    EXPECT_EQ(Stored("AutoConnect"), GetParam().stored);
    EXPECT_TRUE(Boxes().empty());
    if (clientSocket != INVALID_SOCKET) DisconnectFromServer();
    closesocket(listener);
}

INSTANTIATE_TEST_SUITE_P(StoredTexts, AutoConnect,
                         ::testing::Values(AutoConnectCase{"True", "True", true}, AutoConnectCase{"False", "False", false},
                                           AutoConnectCase{"LowerCase", "true", false},
                                           AutoConnectCase{"UpperCase", "TRUE", false}, AutoConnectCase{"One", "1", false},
                                           AutoConnectCase{"LeadingBlank", " True", false},
                                           AutoConnectCase{"TrailingBlank", "True ", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupSettings, RelayStartsOnlyForExactTrue) {
    int port = FreePort();
    WriteSetting("ServerPort", std::to_string(port).c_str());
    WriteSetting("AutoConnect", "False");
    WriteSetting("ServerAktiv", "False");
    Start();
    // Later starts of the same settings with other texts: none of them
    // starts the relay.
    for (const char* text : {"true", "TRUE", "1", "yes"}) {
        SCOPED_TRACE(text);
        WriteSetting("ServerAktiv", text);
        StartWithStoredSettings();
        EXPECT_EQ(Stored("ServerAktiv"), text);
    }
    EXPECT_EQ(FirstTextFromRelay(port), "");  // nothing listens
    WriteSetting("ServerAktiv", "");  // read as missing: default written, relay started
    StartWithStoredSettings();
    EXPECT_EQ(Stored("ServerAktiv"), "True");
    EXPECT_EQ(FirstTextFromRelay(port), "Verbindung von 127.0.0.1 erhalten.");
}

TEST_F(StartupSettings, LongServerTextIsShownAndSavedWhole) {
    // Longer than typing allows (127), as another program may store it.
    std::string server(200, 'h');
    server[0] = 'a';
    server[199] = 'z';
    WriteSetting("Server", server.c_str());
    WriteSetting("ServerAktiv", "False");
    WriteSetting("AutoConnect", "False");

    Start();
    EXPECT_EQ(Text(IDC_SERVER), server);

    SaveSettings();
    EXPECT_EQ(Stored("Server"), server);
}

TEST_F(StartupSettings, CloseSavesTheBoxesAsTheyStandAndTheNextStartRestoresDefaults) {
    WriteSetting("ServerAktiv", "False");
    WriteSetting("AutoConnect", "False");
    WriteSetting("ServerPort", "5000");
    Start();
    ASSERT_TRUE(Ticked(IDC_AUTOSEND));

    SetDlgItemTextA(mainWindow, IDC_SERVER, "");
    SetDlgItemTextA(mainWindow, IDC_PORT, "ab\xE4");
    SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_SETCHECK, BST_UNCHECKED, 0);
    popUpEnabled = false;

    // The close box: the orderly exit saves.
    SendMessageA(mainWindow, WM_CLOSE, 0, 0);

    EXPECT_EQ(Stored("Server"), "");
    EXPECT_EQ(Stored("Port"), "ab\xE4");
    EXPECT_EQ(Stored("AutoSenden"), "False");
    EXPECT_EQ(Stored("PopUp!"), "False");
    // The dialog's values are not saved at exit.
    EXPECT_EQ(Stored("ServerPort"), "5000");
    EXPECT_EQ(Stored("ServerAktiv"), "False");
    EXPECT_EQ(Stored("AutoConnect"), "False");

    // The next start: the empty server name reads as missing.
    SetDlgItemTextA(mainWindow, IDC_SERVER, "other");
    popUpEnabled = true;
    SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_SETCHECK, BST_CHECKED, 0);
    StartWithStoredSettings();
    EXPECT_EQ(Stored("Server"), "localhost");
    EXPECT_EQ(Text(IDC_SERVER), "localhost");
    EXPECT_EQ(Text(IDC_PORT), "ab\xE4");
    EXPECT_FALSE(Ticked(IDC_AUTOSEND));
    EXPECT_FALSE(Enabled(IDC_SEND));  // unticked enables it, the start disables it again
    EXPECT_FALSE(popUpEnabled);
    EXPECT_TRUE(Boxes().empty());
    for (const char* name : VALUE_NAMES) EXPECT_NE(Stored(name), "") << name;
}

}  // namespace

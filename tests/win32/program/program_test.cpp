// The real plaudo.exe under Wine, as a person meets it: started as a
// process of its own with the current user's real registry branch, its
// window found on the desktop, typed into through the keyboard, its relay
// reached over WinSock, a real message box closed by a key, and quit
// through the close box and the menu. This test process reads and writes
// the same branch (the test process start gives it a private one, which it
// leaves here).
#include "support/relay_client.h"  // before the system headers

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ui/resource.h"
#include "support/win32/processes.h"

using relaytest::RelayClient;

namespace {

constexpr DWORD WAIT_MS = 15000;
const char* const KEY = "Software\\PlaudoWin32";
const char* const CAPTION = "Plaudo V1.0.01";
const char* const NAMES[] = {"Server", "Port", "AutoSenden", "PopUp!", "ServerPort", "ServerAktiv", "AutoConnect"};

bool WaitFor(const std::function<bool()>& done, DWORD ms = WAIT_MS) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(20);
    }
    return true;
}

std::string Stored(const char* name) {
    HKEY key;
    if (RegOpenKeyA(HKEY_CURRENT_USER, KEY, &key) != ERROR_SUCCESS) return "<no key>";
    char data[512];
    DWORD size = sizeof data;
    DWORD type = 0;
    const LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return "<missing>";
    if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
    return std::string(data, strnlen(data, size));
}

void Store(const char* name, const char* text) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, KEY, &key), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text)));
    RegCloseKey(key);
}

std::string TextOf(HWND window, int id) {
    char text[4096] = {};
    GetDlgItemTextA(window, id, text, sizeof text);
    return text;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // The real branch, as the program sees it.
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, KEY);
    }
    void TearDown() override {
        if (process.hProcess) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        RegDeleteTreeA(HKEY_CURRENT_USER, KEY);
    }

    // Starts the program and waits for its visible main window.
    HWND Start() {
        std::string commandLine = CommandLineOf(PLAUDO_PROGRAM_PATH);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            ADD_FAILURE() << "cannot start " << commandLine << ": " << GetLastError();
            return nullptr;
        }
        HWND window = nullptr;
        WaitFor([&] {
            window = FindWindowA(nullptr, CAPTION);
            return window && IsWindowVisible(window);
        });
        return window && IsWindowVisible(window) ? window : nullptr;
    }

    // The exit code once the program has ended, -1 when it does not end.
    int ExitCode() {
        if (WaitForSingleObject(process.hProcess, WAIT_MS) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        return static_cast<int>(code);
    }

    // Keystrokes through the system's input, to the program's focused
    // control once its window is in front.
    void Type(HWND window, const std::vector<std::pair<WORD, bool>>& keys) {
        SetForegroundWindow(window);
        ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; })) << "the window does not come forward";
        std::vector<INPUT> inputs;
        for (auto [key, down] : keys) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
            inputs.push_back(input);
        }
        ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    }
    void TypeLine(HWND window, const std::string& text) {
        std::vector<std::pair<WORD, bool>> keys;
        for (char c : text) {
            const SHORT key = VkKeyScanA(c);
            const bool shift = (key >> 8) & 1;
            if (shift) keys.push_back({VK_SHIFT, true});
            keys.push_back({static_cast<WORD>(key & 0xFF), true});
            keys.push_back({static_cast<WORD>(key & 0xFF), false});
            if (shift) keys.push_back({VK_SHIFT, false});
        }
        keys.push_back({VK_RETURN, true});
        keys.push_back({VK_RETURN, false});
        Type(window, keys);
    }

    PROCESS_INFORMATION process{};
};

TEST_F(Program, FirstStartWritesTheDefaultsHostsTheRelayAndTheCloseBoxSaves) {
    HWND window = Start();
    ASSERT_NE(window, nullptr) << "no main window";

    // The seven defaults, written before the window showed.
    const std::vector<std::string> defaults = {"localhost", "2048", "True", "True", "2048", "True", "True"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Stored(NAMES[i]), defaults[i]) << NAMES[i];
    EXPECT_EQ(TextOf(window, IDC_SERVER), "localhost");
    EXPECT_EQ(TextOf(window, IDC_PORT), "2048");
    EXPECT_EQ(TextOf(window, IDC_CONNECT), "&Verbinden");  // "AutoConnect" was missing: no connection yet
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_CHECKED);

    // Its relay thread serves on WinSock.
    RelayClient client;
    ASSERT_TRUE(client.Connect(2048)) << WSAGetLastError();
    EXPECT_EQ(client.Read(WAIT_MS), "Verbindung von 127.0.0.1 erhalten.");

    // What the box holds at the close is saved; the relay stops in order.
    SetDlgItemTextA(window, IDC_SERVER, "relay.example");
    SetDlgItemTextA(window, IDC_PORT, "4711");
    SendDlgItemMessageA(window, IDC_AUTOSEND, BM_SETCHECK, BST_UNCHECKED, 0);
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(ExitCode(), 0);
    EXPECT_EQ(client.Read(WAIT_MS), "Server wird beendet.");
    EXPECT_TRUE(client.ReadsEnd(WAIT_MS));
    const std::vector<std::string> saved = {"relay.example", "4711", "False", "True", "2048", "True", "True"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Stored(NAMES[i]), saved[i]) << NAMES[i];
}

TEST_F(Program, ALineTypedWithTheKeyboardGoesThroughTheOwnRelayAndCtrlLClearsTheLog) {
    for (const char* name : NAMES) Store(name, "True");
    Store("Server", "localhost");
    Store("Port", "2048");
    Store("ServerPort", "2048");
    Store("PopUp!", "False");
    HWND window = Start();
    ASSERT_NE(window, nullptr) << "no main window";
    EXPECT_EQ(TextOf(window, IDC_CONNECT), "&Trennen");  // connected before it showed

    RelayClient client;
    ASSERT_TRUE(client.Connect(2048));
    EXPECT_EQ(client.Read(WAIT_MS), "Verbindung von 127.0.0.1 erhalten.");
    const std::string arrivals = "Verbindung von 127.0.0.1 erhalten.\r\nVerbindung von 127.0.0.1 erhalten.";
    EXPECT_TRUE(WaitFor([&] { return TextOf(window, IDC_LOG) == arrivals; })) << TextOf(window, IDC_LOG);

    // The input box has the focus; Enter sends with AutoSenden ticked.
    char name[256];
    DWORD size = sizeof name;
    if (!GetUserNameA(name, &size)) name[0] = '\0';
    TypeLine(window, "Hallo Welt");
    const std::string line = std::string(name) + ": Hallo Welt";
    EXPECT_EQ(client.Read(WAIT_MS), line);
    EXPECT_TRUE(WaitFor([&] { return TextOf(window, IDC_LOG) == arrivals + "\r\n" + line; }))
        << TextOf(window, IDC_LOG);
    EXPECT_EQ(TextOf(window, IDC_INPUT), "");

    // Esc is no key of the main window; Ctrl+L is the accelerator.
    Type(window, {{VK_ESCAPE, true}, {VK_ESCAPE, false}});
    Type(window, {{VK_CONTROL, true}, {'L', true}, {'L', false}, {VK_CONTROL, false}});
    EXPECT_TRUE(WaitFor([&] { return TextOf(window, IDC_LOG).empty(); })) << TextOf(window, IDC_LOG);
    EXPECT_TRUE(IsWindowVisible(window));

    // Beenden in the menu disconnects and ends with 0.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_QUIT, 0), 0);
    EXPECT_EQ(ExitCode(), 0);
}

TEST_F(Program, TheRelaysFailureIsARealBoxThatEnterCloses) {
    // The port is taken: the relay thread's box, owned by the main window.
    SOCKET taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2048);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    Store("AutoConnect", "False");

    HWND window = Start();
    ASSERT_NE(window, nullptr) << "no main window";
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        box = FindWindowA("#32770", "Plaudo");
        return box && IsWindowVisible(box);
    })) << "no message box";
    EXPECT_EQ(GetWindow(box, GW_OWNER), window);
    EXPECT_EQ(TextOf(box, 0xFFFF),
              "Das Server-Socket konnte nicht auf den angegebenen Port gebunden werden:\n\nThe socket's local address "
              "is already in use and the socket was not marked to allow address reuse with SO_REUSEADDR. This "
              "error usually occurs during execution of the bind function, but could be delayed until this "
              "function if the bind was to a partially wild-card address (involving ADDR_ANY) and if a specific "
              "address needs to be \"committed\" at the time of this function.");
    Type(box, {{VK_RETURN, true}, {VK_RETURN, false}});
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "Enter did not close the box";

    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(ExitCode(), 0);
    closesocket(taken);
}

}  // namespace

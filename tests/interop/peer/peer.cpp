// One copy of the program for the tests between the Linux and the Windows
// build: the real main window with its relay and client, started as the
// program starts, driven through standard input and reporting on standard
// output. The same source is built on both backends.
//
// Environment: PLAUDO_PEER_PORT, the relay's port; PLAUDO_PEER_ROLE,
// "host" (runs the relay and connects to it), "join" (connects to the
// relay on 127.0.0.1) or "find" (neither: it finds a relay with the search
// dialog). Standard input, one command a line:
//   send HEX   puts the bytes into the input box and presses Senden
//   find       opens Datei > Server suchen...
//   enter      presses Enter in the search dialog's list
//   escape     presses Esc there
//   quit       quits as the menu's Beenden does (closing the search first)
// Standard output, one report a line: "log HEX" whenever the message log
// has changed, "box HEX" for every message box, "list HEX" whenever the
// search dialog's list has changed (its entries, each ended by a line
// feed), "closed" when that dialog has closed. Ends with the quit's exit
// code once standard input is closed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/program.h"
#include "client/receiving.h"
#include "platform/entry.h"
#include "platform/testing.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "ui/find_relays.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

std::mutex commandsMutex;
std::vector<std::string> commands;  // guarded by commandsMutex
std::atomic<bool> inputClosed{false};

// The UI thread's state of the driving.
bool searchAsked = false;  // open the search dialog once back in the main loop
bool searching = false;    // the search dialog's loop runs
bool quitWanted = false;   // quit once back in the main loop
std::string shownLog;
std::string shownList;
bool listShown = false;  // shownList has been reported since the dialog opened

DWORD WINAPI ReadCommands(LPVOID) {
    char line[1 << 16];
    while (std::fgets(line, sizeof line, stdin)) {
        std::string command = line;
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
        std::lock_guard<std::mutex> lock(commandsMutex);
        commands.push_back(command);
    }
    inputClosed = true;
    return 0;
}

bool TakeCommand(std::string* command) {
    std::lock_guard<std::mutex> lock(commandsMutex);
    if (commands.empty()) return false;
    *command = commands.front();
    commands.erase(commands.begin());
    return true;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

void Report(const char* kind, const std::string& bytes) {
    std::printf("%s %s\n", kind, Hex(bytes).c_str());
    std::fflush(stdout);
}

void PressSend() {
    SendMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDC_SEND, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(mainWindow, IDC_SEND)));
}

void ChooseQuit() { SendMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDM_QUIT, 0), 0); }

std::string LogText() {
    std::vector<char> buffer(static_cast<std::size_t>(logLength) + 16);
    const UINT length = GetDlgItemTextA(mainWindow, IDC_LOG, buffer.data(), static_cast<int>(buffer.size()));
    return std::string(buffer.data(), length);
}

HWND SearchDialog() {
    HWND dialog = FindWindowA(nullptr, "Server im Netzwerk");
    return dialog && IsWindowVisible(dialog) ? dialog : nullptr;
}

std::string ListText(HWND dialog) {
    std::string text;
    const LRESULT count = SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char entry[RELAY_ENTRY_SIZE];
        SendDlgItemMessageA(dialog, IDC_RELAY_LIST, LB_GETTEXT, static_cast<WPARAM>(i),
                            reinterpret_cast<LPARAM>(entry));
        text += entry;
        text += '\n';
    }
    return text;
}

// Reports what has changed and carries out the commands that have come;
// from the main loop and from the search dialog's loop alike.
void Serve() {
    if (logLength > 0 || !shownLog.empty()) {
        const std::string log = logLength > 0 ? LogText() : "";
        if (log != shownLog) Report("log", shownLog = log);
    }
    HWND dialog = searching ? SearchDialog() : nullptr;
    if (dialog) {
        const std::string list = ListText(dialog);
        if (!listShown || list != shownList) Report("list", shownList = list);
        listShown = true;
    }
    std::string command;
    while (TakeCommand(&command)) {
        if (command.rfind("send ", 0) == 0) {
            SetDlgItemTextA(mainWindow, IDC_INPUT, FromHex(command.substr(5)).c_str());
            PressSend();
        } else if (command == "find") {
            searchAsked = !searching;
        } else if ((command == "enter" || command == "escape") && dialog) {
            test::PressKey(GetDlgItem(dialog, IDC_RELAY_LIST), command == "enter" ? VK_RETURN : VK_ESCAPE);
        } else if (command == "quit") {
            quitWanted = true;
            if (dialog) test::PressKey(GetDlgItem(dialog, IDC_RELAY_LIST), VK_ESCAPE);
        }
    }
}

// Serves every 20 ms while the search dialog's loop runs.
void ServeWhileSearching() {
    if (!searching) return;
    Serve();
    test::RunLater(20, ServeWhileSearching);
}

// Returns once the dialog has closed and what it chose is done (the
// connecting included).
void Search() {
    searching = true;
    listShown = false;
    test::RunLater(20, ServeWhileSearching);
    test::ChooseMenuItem(mainWindow, IDM_FIND_RELAYS);
    searching = false;
    std::printf("closed\n");
    std::fflush(stdout);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const char* role = std::getenv("PLAUDO_PEER_ROLE");
    const char* port = std::getenv("PLAUDO_PEER_PORT");
    if (!role || !port) return 2;
    const bool host = std::strcmp(role, "host") == 0;
    const bool join = std::strcmp(role, "join") == 0;

    // Boxes do not wait for a person here: they are told to the driver.
    test::SetMessageBoxRecorder([](const test::MessageBoxCall& call) {
        Report("box", call.text);
        return IDOK;
    });
    WriteSetting("Server", "127.0.0.1");
    WriteSetting("Port", port);
    WriteSetting("AutoSenden", FLAG_FALSE);
    WriteSetting("PopUp!", FLAG_FALSE);
    WriteSetting("ServerPort", port);
    WriteSetting("ServerAktiv", host ? FLAG_TRUE : FLAG_FALSE);
    WriteSetting("AutoConnect", host || join ? FLAG_TRUE : FLAG_FALSE);

    // A start that fails ends the peer with a code of its own, never 0.
    int exitCode = -1;
    if (!StartProgram(instance, &exitCode)) return 3;

    HANDLE reader = CreateThread(nullptr, 0, ReadCommands, nullptr, 0, nullptr);
    if (!reader) return 5;
    CloseHandle(reader);

    // The main loop, with the commands served between its messages, until
    // the quit message has come and standard input is closed (returning
    // while the reader still reads would leave it holding standard input
    // as the process ends).
    exitCode = -1;
    bool quitAsked = false;
    while (exitCode < 0 || !inputClosed) {
        test::PumpMessages(20, {}, nullptr, nullptr, &exitCode);
        Serve();
        if (searchAsked && !quitWanted) {
            searchAsked = false;
            Search();
        }
        if ((quitWanted || inputClosed) && !quitAsked) {
            quitAsked = true;
            ChooseQuit();
        }
    }
    EndProgram();
    return exitCode;
}

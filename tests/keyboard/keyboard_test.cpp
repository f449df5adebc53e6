// The main window's keyboard through the real WinMain and its main loop:
// Tab and Shift+Tab, Ctrl+Tab out of the input box, the underlined letters,
// Enter in the server fields; what stays as it was (the menu bar's Alt
// keys, the accelerators, Enter in the input box, modal dialogs).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/connection.h"
#include "client/sending.h"
#include "platform/entry.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "support/program_fixture.h"
#include "ui/keyboard.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// One step of a test while the program runs; false: not yet, try again.
using Step = std::function<bool()>;

Step Do(std::function<void()> action) {
    return [action] {
        action();
        return true;
    };
}
// A keystroke where the keyboard focus is.
Step Press(UINT key, UINT modifiers = 0) {
    return Do([key, modifiers] { test::PressKey(GetFocus(), key, modifiers); });
}
Step Focus(int id) {
    return Do([id] { SetFocus(GetDlgItem(mainWindow, id)); });
}
Step ExpectFocus(int id) {
    return Do([id] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), id); });
}
// Presses key once for each id and expects the focus there.
std::vector<Step> Walk(UINT key, UINT modifiers, const std::vector<int>& ids) {
    std::vector<Step> steps;
    for (int id : ids) {
        steps.push_back(Press(key, modifiers));
        steps.push_back(ExpectFocus(id));
    }
    return steps;
}
std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string Text(int id) {
    char text[256];
    GetDlgItemTextA(mainWindow, id, text, sizeof text);
    return text;
}
std::string LongText(int id) {
    std::string text(1 << 16, '\0');
    text.resize(GetDlgItemTextA(mainWindow, id, text.data(), static_cast<int>(text.size())));
    return text;
}
bool Ticked() { return SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool Connected() { return clientSocket != INVALID_SOCKET; }

class KeyboardTest : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        WSADATA data;
        ASSERT_EQ(plat::WSAStartup(MAKEWORD(2, 2), &data), 0);
        // Somebody to connect to: the system accepts into the backlog.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(listener, INVALID_SOCKET);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        int length = sizeof address;
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

        WriteSetting("Server", "127.0.0.1");
        WriteSetting("Port", std::to_string(ntohs(address.sin_port)).c_str());
        WriteSetting("AutoSenden", FLAG_FALSE);
        WriteSetting("PopUp!", FLAG_FALSE);
    }
    void TearDown() override {
        closesocket(listener);
        WSACleanup();
    }

    // Runs the program and, while its main loop serves, the steps one after
    // another, each once the loop has taken what the one before queued; a
    // step that is not yet done is tried again for a while. The program
    // ends after the last.
    void Run(std::vector<Step> steps) {
        steps.insert(steps.begin(), {Do([] { SetForegroundWindow(mainWindow); }),
                                     [] { return GetForegroundWindow() == mainWindow && GetFocus() != nullptr; }});
        std::size_t next = 0;
        int tries = 0;
        std::function<void()> serve = [&] {
            if (next == steps.size()) {
                PostQuitMessage(0);
                return;
            }
            if (steps[next]()) {
                ++next;
                tries = 0;
            } else if (++tries > 250) {
                ADD_FAILURE() << "step " << next << " never done";
                next = steps.size();
            }
            test::RunLater(20, serve);
        };
        test::RunLater(20, serve);
        char commandLine[] = "";
        EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, SW_SHOW), 0);
        EXPECT_EQ(next, steps.size());
        if (Connected()) DisconnectFromServer();
    }

    SOCKET listener = INVALID_SOCKET;
};

}  // namespace

TEST_F(KeyboardTest, TabWalksTheEnabledTabStopsInTemplateOrderAndGoesRound) {
    // Not connected: the input box, Senden and AutoSenden are disabled.
    Run(Join({
        {Focus(IDC_SERVER)},
        Walk(VK_TAB, 0, {IDC_PORT, IDC_CONNECT, IDC_CLEAR, IDC_LOG, IDC_SERVER}),
        Walk(VK_TAB, MOD_SHIFT, {IDC_LOG, IDC_CLEAR, IDC_CONNECT, IDC_PORT, IDC_SERVER}),
        // Reached by Tab, a single-line box has its text selected: typing
        // replaces it.
        Walk(VK_TAB, 0, {IDC_PORT}),
        {Press('7'), Do([] {
             EXPECT_EQ(Text(IDC_PORT), "7");
             // Nothing else was typed or pressed.
             EXPECT_EQ(Text(IDC_SERVER), "127.0.0.1");
             EXPECT_EQ(Text(IDC_LOG), "");
             EXPECT_FALSE(Connected());
         })},
    }));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, InTheInputBoxTabIsACharacterAndCtrlTabLeavesIt) {
    Run(Join({
        {Focus(IDC_SERVER), Press(VK_RETURN), ExpectFocus(IDC_INPUT)},
        {Press('A'), Press(VK_TAB), Press('B'), ExpectFocus(IDC_INPUT),
         Do([] { EXPECT_EQ(Text(IDC_INPUT), "a\tb"); })},
        // Connected: the server fields are disabled, the rest can be reached.
        Walk(VK_TAB, MOD_CONTROL, {IDC_SEND}),
        Walk(VK_TAB, 0, {IDC_AUTOSEND, IDC_LOG, IDC_CONNECT, IDC_CLEAR, IDC_INPUT}),
        Walk(VK_TAB, MOD_CONTROL | MOD_SHIFT, {IDC_CLEAR}),
        {Do([] { EXPECT_EQ(Text(IDC_INPUT), "a\tb"); })},
    }));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, UnderlinedLettersPressTheirEnabledControls) {
    Run({
        // Not connected: AutoSenden and Senden are disabled and stay so.
        Press('A', MOD_ALT),
        Press('S', MOD_ALT),
        Do([] {
            EXPECT_FALSE(Ticked());
            EXPECT_FALSE(Connected());
        }),
        Press('V', MOD_ALT),
        Do([] {
            EXPECT_TRUE(Connected());
            EXPECT_EQ(Text(IDC_CONNECT), "&Trennen");
            EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_INPUT);
            SetDlgItemTextA(mainWindow, IDC_INPUT, "Hallo");
        }),
        // Senden: the text goes out and the box is emptied.
        Press('S', MOD_ALT),
        Do([] { EXPECT_EQ(Text(IDC_INPUT), ""); }),
        // AutoSenden ticks the box (Ctrl+A would only apply it) and so
        // disables Senden, whose letter then does nothing.
        Press('A', MOD_ALT),
        Do([] {
            EXPECT_TRUE(Ticked());
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(mainWindow, IDC_SEND)));
            SetDlgItemTextA(mainWindow, IDC_INPUT, "bleibt");
            SetDlgItemTextA(mainWindow, IDC_LOG, "alter Text");
        }),
        Press('S', MOD_ALT),
        Do([] { EXPECT_EQ(Text(IDC_INPUT), "bleibt"); }),
        Press('L', MOD_ALT),
        Do([] { EXPECT_EQ(Text(IDC_LOG), ""); }),
        // A letter of no control types nothing and presses nothing.
        Press('X', MOD_ALT),
        Do([] { EXPECT_EQ(Text(IDC_INPUT), "bleibt"); }),
        Press('T', MOD_ALT),
        // Trennen waits, within its bound, for the server's end of the
        // connection (the listener never accepts, so for all of it).
        [] { return !Connected(); },
        Do([] {
            EXPECT_FALSE(Connected());
            EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
        }),
        // The menu bar's keys go on to it: the letter of "&Datei", F10,
        // Alt alone.
        Do([] {
            for (WPARAM key : {WPARAM('D'), WPARAM(VK_F10), WPARAM(VK_MENU)}) {
                MSG msg{};
                msg.hwnd = GetFocus();
                msg.message = WM_SYSKEYDOWN;
                msg.wParam = key;
                EXPECT_FALSE(HandleMainWindowKey(&msg)) << key;
            }
        }),
    });
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, EnterInTheServerFieldsConnectsAndElsewhereStaysAsItWas) {
    Run({
        // A name that cannot be found: the report, and the focus stays in
        // the box to correct it.
        Do([] { SetDlgItemTextA(mainWindow, IDC_SERVER, "no-such-host.invalid"); }),
        Focus(IDC_SERVER),
        Press(VK_RETURN),
        ExpectFocus(IDC_SERVER),
        Do([this] {
            EXPECT_FALSE(Connected());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.rfind("FEHLER: Servername konnte nicht aufgel\xF6st werden", 0), 0u);
            SetDlgItemTextA(mainWindow, IDC_SERVER, "127.0.0.1");
        }),
        Focus(IDC_PORT),
        Press(VK_RETURN),
        Do([] { EXPECT_TRUE(Connected()); }),
        // The input box: Enter breaks the line (AutoSenden unticked).
        Press('X'),
        Press(VK_RETURN),
        Press('Y'),
        Do([] { EXPECT_EQ(Text(IDC_INPUT), "x\r\ny"); }),
        // The accelerators act as before: Ctrl+S sends, Ctrl+A applies.
        Press('S', MOD_CONTROL),
        Do([] { EXPECT_EQ(Text(IDC_INPUT), ""); }),
        Press('A', MOD_CONTROL),
        Do([] { EXPECT_FALSE(Ticked()); }),
        // Enter on a button does nothing.
        Focus(IDC_CONNECT),
        Press(VK_RETURN),
        Do([] { EXPECT_TRUE(Connected()); }),
    });
    EXPECT_EQ(boxes.size(), 1u);
}

// A paste longer than the input box holds fills it; Enter then has no room
// for its line break, and with AutoSenden ticked it sends what the box
// holds.
TEST_F(KeyboardTest, EnterIntoAFullInputBoxSendsIt) {
    std::string words;
    while (words.size() < 40000) words += "Wort ";
    Run({
        Focus(IDC_SERVER),
        Press(VK_RETURN),
        [] { return Connected(); },
        Do([&] {
            SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_SETCHECK, BST_CHECKED, 0);
            SetFocus(GetDlgItem(mainWindow, IDC_INPUT));
            test::SetClipboardText(words.c_str());
        }),
        Press('V', MOD_CONTROL),
        Do([&] { EXPECT_EQ(LongText(IDC_INPUT), words.substr(0, INPUT_TYPING_LIMIT)); }),
        Press(VK_RETURN),
        Do([] { EXPECT_EQ(LongText(IDC_INPUT), ""); }),
    });
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, ModalDialogsKeepTheirOwnKeyboard) {
    auto dialog = [] { return FindWindowA(nullptr, "Plaudo Einstellungen"); };
    Run({
        Do([] { PostMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SETTINGS, 0), 0); }),
        [dialog] { return dialog() && IsWindowVisible(dialog()) && GetFocus() != nullptr; },
        // Tab moves in the dialog's own order; Alt+V reaches nothing of the
        // main window.
        ExpectFocus(IDC_POPUP),
        Press(VK_TAB),
        ExpectFocus(IDC_AUTOCONNECT),
        Press('V', MOD_ALT),
        Do([] { EXPECT_FALSE(Connected()); }),
        Press(VK_ESCAPE),
        [dialog] { return !dialog() || !IsWindowVisible(dialog()); },
    });
    EXPECT_TRUE(boxes.empty());
}

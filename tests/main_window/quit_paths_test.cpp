// Program start and the ways out of the running program, through the real
// WinMain and main loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// A start that neither hosts a relay nor connects, with the settings a user
// had saved.
void WriteQuietSettings() {
    WriteSetting("Server", "example.invalid");
    WriteSetting("Port", "4711");
    WriteSetting("AutoSenden", "False");
    WriteSetting("PopUp!", "False");
    WriteSetting("ServerPort", "2048");
    StoreQuietStart();
}

std::string Setting(const char* name) {
    char text[SETTING_SIZE];
    ReadSetting(name, text);
    return text;
}

// Runs WinMain; `leave` runs once the main loop is serving.
int RunProgram(std::function<void()> leave) {
    test::RunLater(50, std::move(leave));
    char commandLine[] = "";
    return WinMain(nullptr, nullptr, commandLine, SW_SHOW);
}

class QuitPaths : public ProgramTest {};
class MainWindowCommands : public ProgramTest {};

}  // namespace

TEST_F(QuitPaths, CloseBoxMenuItemAndCloseMessageEndWithZeroAndSave) {
    const std::vector<std::pair<const char*, std::function<void()>>> paths = {
        {"close box", [] { test::ClickCloseBox(mainWindow); }},
        {"Beenden",
         [] {
             EXPECT_EQ(test::MenuItemText(mainWindow, IDM_QUIT), "&Beenden\tALT+F4");
             EXPECT_TRUE(test::ChooseMenuItem(mainWindow, IDM_QUIT));
         }},
        {"WM_CLOSE", [] { SendMessageA(mainWindow, WM_CLOSE, 0, 0); }},
    };
    for (const auto& [name, leave] : paths) {
        SCOPED_TRACE(name);
        boxes.clear();
        WriteQuietSettings();
        bool shownWhenLeaving = false;
        int code = RunProgram([&] {
            shownWhenLeaving = IsWindowVisible(mainWindow) != FALSE;
            // The user edits the server box before leaving: the exit saves it.
            SetDlgItemTextA(mainWindow, 1009, "relay.example");
            leave();
        });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(shownWhenLeaving);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(Setting("Server"), "relay.example");
        EXPECT_EQ(Setting("Port"), "4711");
        EXPECT_EQ(Setting("AutoSenden"), "False");
        EXPECT_EQ(Setting("PopUp!"), "False");
        // The window is not destroyed by quitting: it ends with the process.
        EXPECT_TRUE(IsWindow(mainWindow));
        ShowWindow(mainWindow, SW_HIDE);
    }
}

// A close the system asks for (the end of the session) while a modal
// dialog is open: the program saves and quits, and the quit ends the
// dialog's loop as it ends every modal loop.
TEST_F(QuitPaths, ACloseWhileAModalDialogIsOpenEndsTheDialogAndTheProgram) {
    const struct {
        int command;
        const char* caption;
    } dialogs[] = {{IDM_SETTINGS, "Plaudo Einstellungen"}, {IDM_INFO, "Plaudo Info"}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.caption);
        WriteQuietSettings();
        bool open = false;
        int code = RunProgram([&] {
            SetDlgItemTextA(mainWindow, IDC_SERVER, "relay.example");
            PostMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(d.command, 0), 0);
            test::RunLater(300, [&] {
                HWND dialog = FindWindowA(nullptr, d.caption);
                open = dialog && IsWindowVisible(dialog);
                PostMessageA(mainWindow, WM_CLOSE, 0, 0);
            });
            // Were the dialog to stay, the test would not end.
            test::RunLater(5000, [&] {
                if (HWND dialog = FindWindowA(nullptr, d.caption); dialog && IsWindowVisible(dialog)) {
                    ADD_FAILURE() << "the dialog stays open";
                    EndDialog(dialog, IDOK);
                }
            });
        });
        EXPECT_TRUE(open);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(Setting("Server"), "relay.example");
        EXPECT_TRUE(boxes.empty());
        ShowWindow(mainWindow, SW_HIDE);
    }
}

TEST_F(QuitPaths, SocketLayerThatDoesNotStartShowsOneBoxAndEndsWithMinusOne) {
    test::FailNextWSAStartup(WSASYSNOTREADY);
    char commandLine[] = "";
    int code = WinMain(nullptr, nullptr, commandLine, SW_SHOW);
    EXPECT_EQ(code, -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "FEHLER: WS2_32.DLL konnte nicht gestartet werden!");
    EXPECT_EQ(boxes[0].caption, "Plaudo");
    EXPECT_EQ(boxes[0].style, UINT(MB_ICONERROR));
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(mainWindow, nullptr);
}

TEST_F(MainWindowCommands, UnknownCommandShowsPlainBoxAndQuietControlsDoNothing) {
    WriteQuietSettings();
    std::vector<std::string> seen;
    int code = RunProgram([&] {
        // Notifications of the log, the server and the port boxes change nothing.
        for (int id : {1000, 1009, 1013})
            EXPECT_EQ(SendMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), 0), FALSE);
        EXPECT_TRUE(boxes.empty());
        // A command without a handler.
        EXPECT_EQ(SendMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(4711, 0), 0), FALSE);
        // The decoration item on the menu bar can never be chosen.
        EXPECT_EQ(test::MenuItemText(mainWindow, IDM_DECORATION), "      > > > > > > > > > > > > > > > > .....Cool");
        EXPECT_FALSE(test::ChooseMenuItem(mainWindow, IDM_DECORATION));
        for (const auto& box : boxes.Calls()) seen.push_back(box.text + "|" + std::to_string(box.style));
        PostQuitMessage(0);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, std::vector<std::string>{"Hier fehlt noch was!!|0"});
}

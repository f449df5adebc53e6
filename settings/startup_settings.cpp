// Filling the main window from the stored settings at start, writing the
// default of every value that is missing, and the save at the orderly exit.
#include "settings/startup_settings.h"

#include <cstring>

#include "client/connection.h"
#include "client/receiving.h"
#include "platform/window.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// Reads a value; when it reads as empty, writes the default and hands the
// default on as if it had been read.
void ReadOrDefault(const char* name, const char* fallback, char* text) {
    ReadSetting(name, text);
    if (text[0] == '\0') {
        WriteSetting(name, fallback);
        std::strcpy(text, fallback);
    }
}

void WriteFlag(const char* name, bool on) { WriteSetting(name, on ? FLAG_TRUE : FLAG_FALSE); }

bool IsTicked(int id) { return SendDlgItemMessageA(mainWindow, id, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED); }

}  // namespace

void ApplyStoredSettings() {
    char text[SETTING_SIZE];

    ReadOrDefault("Server", "localhost", text);
    SetDlgItemTextA(mainWindow, IDC_SERVER, text);

    ReadOrDefault("Port", "2048", text);
    SetDlgItemTextA(mainWindow, IDC_PORT, text);

    ReadOrDefault("AutoSenden", FLAG_TRUE, text);
    SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_SETCHECK, IsFlagOn(text) ? BST_CHECKED : BST_UNCHECKED, 0);
    ApplyAutoSendState();

    ReadOrDefault("PopUp!", FLAG_TRUE, text);
    popUpEnabled = IsFlagOn(text) ? 1 : 0;

    // The relay server reads its port itself when it starts.
    ReadOrDefault("ServerPort", "2048", text);

    ReadOrDefault("ServerAktiv", FLAG_TRUE, text);
    if (IsFlagOn(text)) StartRelayServer();

    // Not connected yet: whatever ApplyAutoSendState did to Senden, it ends
    // up disabled; the tick of AutoSenden stays.
    EnableWindow(GetDlgItem(mainWindow, IDC_INPUT), FALSE);
    EnableWindow(GetDlgItem(mainWindow, IDC_SEND), FALSE);
    EnableWindow(GetDlgItem(mainWindow, IDC_AUTOSEND), FALSE);

    // A missing "AutoConnect" is written now and takes effect from the next
    // start on; this run does not connect.
    ReadSetting("AutoConnect", text);
    if (text[0] == '\0')
        WriteSetting("AutoConnect", FLAG_TRUE);
    else if (IsFlagOn(text))
        ConnectToServer();
}

void SaveSettings() {
    char text[SETTING_SIZE];

    // The box texts are stored as they stand, empty or not a number alike.
    GetDlgItemTextA(mainWindow, IDC_SERVER, text, SETTING_SIZE);
    WriteSetting("Server", text);

    GetDlgItemTextA(mainWindow, IDC_PORT, text, SETTING_SIZE);
    WriteSetting("Port", text);

    WriteFlag("AutoSenden", IsTicked(IDC_AUTOSEND));
    WriteFlag("PopUp!", popUpEnabled == 1);
}

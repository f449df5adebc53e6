// The program's start from its stored settings: the main window filled in,
// the default of every missing value written, the relay thread started and
// the connection made as they ask; and the save at the orderly exit.
#include "app/startup.h"

#include <cstring>

#include "app/relay_thread.h"
#include "client/connection.h"
#include "client/notification.h"
#include "client/receiving.h"
#include "client/reconnect.h"
#include "client/sending.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"
#include "ui/window_place.h"

using namespace plat;

namespace {

// Reads a value; when it reads as empty, writes the default and hands the
// default on as if it had been read.
void ReadOrDefault(const StoredSetting& setting, char* text) {
    ReadSetting(setting.name, text);
    if (text[0] == '\0') {
        WriteSetting(setting.name, setting.fallback);
        std::strcpy(text, setting.fallback);
    }
}

void WriteFlag(const StoredSetting& setting, bool on) { WriteSetting(setting.name, on ? FLAG_TRUE : FLAG_FALSE); }

bool IsTicked(int id) { return SendDlgItemMessageA(mainWindow, id, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED); }

}  // namespace

void StartWithStoredSettings() {
    char text[SETTING_SIZE];

    RestoreWindowPlace();

    ReadOrDefault(SERVER_SETTING, text);
    SetDlgItemTextA(mainWindow, IDC_SERVER, text);

    ReadOrDefault(PORT_SETTING, text);
    SetDlgItemTextA(mainWindow, IDC_PORT, text);

    ReadOrDefault(AUTO_SEND_SETTING, text);
    SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_SETCHECK, IsFlagOn(text) ? BST_CHECKED : BST_UNCHECKED, 0);
    ApplyAutoSendState();

    ReadOrDefault(POP_UP_SETTING, text);
    popUpEnabled = IsFlagOn(text);

    // The name's default is the login name.
    static_assert(sizeof chatName >= SETTING_SIZE);
    ReadSetting(NAME_SETTING.name, chatName);
    if (chatName[0] == '\0') {
        WriteSetting(NAME_SETTING.name, userName);
        std::strcpy(chatName, userName);
    }
    ReadOrDefault(NOTIFY_SETTING, text);
    notifyEnabled = IsFlagOn(text);
    ReadOrDefault(SOUND_SETTING, text);
    soundEnabled = IsFlagOn(text);
    ReadOrDefault(TIME_STAMP_SETTING, text);
    timeStampsEnabled = IsFlagOn(text);
    ReadOrDefault(RECONNECT_SETTING, text);
    reconnectEnabled = IsFlagOn(text);

    // The port the relay serves is the one the text names (PortNumber):
    // "70000" listens on 4464, a text without digits on a port the system
    // picks.
    ReadOrDefault(SERVER_PORT_SETTING, text);
    const std::uint16_t relayPort = PortNumber(text);

    ReadOrDefault(SERVER_ACTIVE_SETTING, text);
    if (IsFlagOn(text)) StartRelayServer(relayPort);

    // Not connected yet: whatever ApplyAutoSendState did to Senden, it ends
    // up disabled; the tick of AutoSenden stays.
    EnableWindow(GetDlgItem(mainWindow, IDC_INPUT), FALSE);
    EnableWindow(GetDlgItem(mainWindow, IDC_SEND), FALSE);
    EnableWindow(GetDlgItem(mainWindow, IDC_AUTOSEND), FALSE);

    // A missing "AutoConnect" is written now and takes effect from the next
    // start on; this run does not connect.
    ReadSetting(AUTO_CONNECT_SETTING.name, text);
    if (text[0] == '\0')
        WriteSetting(AUTO_CONNECT_SETTING.name, AUTO_CONNECT_SETTING.fallback);
    else if (IsFlagOn(text))
        ConnectToServer();
}

void SaveSettings() {
    char text[SETTING_SIZE];

    // The box texts are stored as they stand, empty or not a number alike.
    GetDlgItemTextA(mainWindow, IDC_SERVER, text, SETTING_SIZE);
    WriteSetting(SERVER_SETTING.name, text);

    GetDlgItemTextA(mainWindow, IDC_PORT, text, SETTING_SIZE);
    WriteSetting(PORT_SETTING.name, text);

    WriteFlag(AUTO_SEND_SETTING, IsTicked(IDC_AUTOSEND));
    WriteFlag(POP_UP_SETTING, popUpEnabled);
    SaveWindowPlace();
}

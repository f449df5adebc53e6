// The settings dialog: pop-up, automatic connection, the relay server and
// its port; the name, notification, sound, time stamps and connecting
// again. Pop-up takes effect at once and is stored at exit; automatic
// connection, the relay server and its port are written on OK and take
// effect at the next start; the rest is written on OK and takes effect at
// once.
#include "settings/settings_dialog.h"

#include "app/program.h"
#include "client/notification.h"
#include "client/receiving.h"
#include "client/reconnect.h"
#include "client/sending.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

inline constexpr int PORT_ENTRY_SIZE = 6;  // at most 5 characters count
inline constexpr int LOWEST_PORT = 1024;
inline constexpr int HIGHEST_PORT = 65535;

bool IsTicked(HWND dialog, int id) {
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == static_cast<LRESULT>(BST_CHECKED);
}

void SetTick(HWND dialog, int id, bool on) {
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// The port box can be edited exactly while the relay server is ticked.
void FollowServerActive(HWND dialog) {
    EnableWindow(GetDlgItem(dialog, IDC_SERVER_PORT), IsTicked(dialog, IDC_SERVER_ACTIVE) ? TRUE : FALSE);
}

void InitSettingsDialog(HWND dialog) {
    char text[SETTING_SIZE];

    // From memory, not from the store: the flag is stored only at exit.
    SetTick(dialog, IDC_POPUP, popUpEnabled);

    ReadSetting(AUTO_CONNECT_SETTING.name, text);
    SetTick(dialog, IDC_AUTOCONNECT, IsFlagOn(text));

    // Posted, so that it takes effect once the initialisation is over.
    PostMessageA(GetDlgItem(dialog, IDC_SERVER_PORT), EM_LIMITTEXT, PORT_ENTRY_SIZE - 1, 0);

    ReadSetting(SERVER_PORT_SETTING.name, text);
    SetDlgItemTextA(dialog, IDC_SERVER_PORT, text);

    ReadSetting(SERVER_ACTIVE_SETTING.name, text);
    SetTick(dialog, IDC_SERVER_ACTIVE, IsFlagOn(text));
    FollowServerActive(dialog);

    // The settings in force: the name texts go out with, the flags.
    PostMessageA(GetDlgItem(dialog, IDC_NAME), EM_LIMITTEXT, USER_NAME_SIZE - 1, 0);
    SetDlgItemTextA(dialog, IDC_NAME, SenderName());
    SetTick(dialog, IDC_NOTIFY, notifyEnabled);
    SetTick(dialog, IDC_SOUND, soundEnabled);
    SetTick(dialog, IDC_TIME_STAMPS, timeStampsEnabled);
    SetTick(dialog, IDC_RECONNECT, reconnectEnabled);
}

void WriteFlag(const StoredSetting& setting, bool on) { WriteSetting(setting.name, on ? FLAG_TRUE : FLAG_FALSE); }

// The settings that take effect at once: in force and stored.
void ConfirmImmediateSettings(HWND dialog) {
    GetDlgItemTextA(dialog, IDC_NAME, chatName, USER_NAME_SIZE);
    WriteSetting(NAME_SETTING.name, chatName);
    notifyEnabled = IsTicked(dialog, IDC_NOTIFY);
    WriteFlag(NOTIFY_SETTING, notifyEnabled);
    soundEnabled = IsTicked(dialog, IDC_SOUND);
    WriteFlag(SOUND_SETTING, soundEnabled);
    timeStampsEnabled = IsTicked(dialog, IDC_TIME_STAMPS);
    WriteFlag(TIME_STAMP_SETTING, timeStampsEnabled);
    SetReconnect(IsTicked(dialog, IDC_RECONNECT));
    WriteFlag(RECONNECT_SETTING, reconnectEnabled);
}

// OK. A refused port keeps the dialog open, and what was done before the
// refusal stays done.
INT_PTR ConfirmSettings(HWND dialog) {
    popUpEnabled = IsTicked(dialog, IDC_POPUP);
    WriteFlag(AUTO_CONNECT_SETTING, IsTicked(dialog, IDC_AUTOCONNECT));
    ConfirmImmediateSettings(dialog);

    if (!IsTicked(dialog, IDC_SERVER_ACTIVE)) {
        // The port box is not looked at; the stored port keeps its value.
        WriteSetting(SERVER_ACTIVE_SETTING.name, FLAG_FALSE);
        EndDialog(dialog, IDOK);
        return TRUE;
    }

    WriteSetting(SERVER_ACTIVE_SETTING.name, FLAG_TRUE);

    char entered[PORT_ENTRY_SIZE];
    GetDlgItemTextA(dialog, IDC_SERVER_PORT, entered, PORT_ENTRY_SIZE);
    std::int32_t port = LeadingNumber(entered);
    if (port < LOWEST_PORT || port > HIGHEST_PORT) {
        ReportError("Bitte eine Zahl zwischen 1024 und 65535 f\xFCr den Port eingeben!", ReportLevel::Warning);
        return FALSE;
    }

    // The entry is stored exactly as typed, and only when it names another
    // port than the stored one.
    char stored[SETTING_SIZE];
    ReadSetting(SERVER_PORT_SETTING.name, stored);
    if (LeadingNumber(stored) != port) {
        WriteSetting(SERVER_PORT_SETTING.name, entered);
        ReportError("\xC4nderungen am Server-Port werden erst nach einem Neustart des Plaudos wirksam.", ReportLevel::Warning);
    }
    EndDialog(dialog, IDOK);
    return TRUE;
}

}  // namespace

INT_PTR ShowSettingsDialog() {
    return DialogBoxParamA(instanceHandle, MAKEINTRESOURCEA(IDD_SETTINGS), mainWindow, SettingsDialogProc, 0);
}

INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        InitSettingsDialog(window);
        return TRUE;  // the focus goes to the first control with a tab stop
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_SERVER_ACTIVE:
            FollowServerActive(window);
            return TRUE;
        case IDOK:
            return ConfirmSettings(window);
        case IDCANCEL:
            // Nothing is written.
            EndDialog(window, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}

// A desktop notification for texts that arrive while the user works in
// another window: the first line of the newest text, at most one
// notification a second. It never takes the keyboard focus; a click on it
// brings the main window forward. A sound, when asked for, comes with the
// notification, or alone when notifications are off.
#include "client/notification.h"

#include <cstring>

#include "app/program.h"
#include "platform/shell.h"
#include "platform/window.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

bool notifyEnabled = false;
bool soundEnabled = false;

namespace {

constexpr UINT NOTIFICATION_ICON_ID = 1;
constexpr const char* NOTIFICATION_TITLE = "Plaudo";
constexpr char ELLIPSIS = '\x85';

UINT notificationDelayMs = NOTIFICATION_DELAY_MS;
char newestLine[SHOWN_LINE_LENGTH + 1];
bool notificationDue = false;  // the timer runs
bool iconAdded = false;

bool Wanted() { return (notifyEnabled || soundEnabled) && GetForegroundWindow() != mainWindow; }

void Chime() { MessageBeep(MB_ICONINFORMATION); }

void CopyText(char* field, std::size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = '\0';
}

NOTIFYICONDATAA IconData(UINT flags) {
    NOTIFYICONDATAA data;
    std::memset(&data, 0, sizeof data);
    data.cbSize = sizeof data;
    data.hWnd = mainWindow;
    data.uID = NOTIFICATION_ICON_ID;
    data.uFlags = flags;
    return data;
}

}  // namespace

void NoteArrivedText(const char* text, int length) {
    if (!Wanted()) return;
    ShapeNotificationLine(text, length, newestLine);
    if (notificationDue) return;
    if (SetTimer(mainWindow, IDT_NOTIFICATION, notificationDelayMs, nullptr)) notificationDue = true;
}

void ShowTextNotification() {
    KillTimer(mainWindow, IDT_NOTIFICATION);
    notificationDue = false;
    if (!Wanted()) return;
    if (!notifyEnabled) {
        Chime();
        return;
    }

    if (!iconAdded) {
        NOTIFYICONDATAA icon = IconData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
        icon.uCallbackMessage = WM_NOTIFY_ICON;
        icon.hIcon = LoadIconA(instanceHandle, MAKEINTRESOURCEA(IDI_APPICON));
        CopyText(icon.szTip, sizeof icon.szTip, NOTIFICATION_TITLE);
        // Nowhere to show notifications: nothing is shown (the sound still
        // comes), and the next one tries again.
        if (!Shell_NotifyIconA(NIM_ADD, &icon)) {
            if (soundEnabled) Chime();
            return;
        }
        iconAdded = true;
    }
    NOTIFYICONDATAA balloon = IconData(NIF_INFO);
    CopyText(balloon.szInfoTitle, sizeof balloon.szInfoTitle, NOTIFICATION_TITLE);
    CopyText(balloon.szInfo, sizeof balloon.szInfo, newestLine);
    balloon.dwInfoFlags = soundEnabled ? NIIF_INFO : NIIF_INFO | NIIF_NOSOUND;
    Shell_NotifyIconA(NIM_MODIFY, &balloon);
}

void OnNotificationEvent(LPARAM event) {
    if (LOWORD(static_cast<WPARAM>(event)) != NIN_BALLOONUSERCLICK) return;
    // The user asks for the window: it comes forward and takes the focus.
    if (IsIconic(mainWindow))
        OpenIcon(mainWindow);
    else
        SetForegroundWindow(mainWindow);
}

void RemoveTextNotification() {
    if (notificationDue) KillTimer(mainWindow, IDT_NOTIFICATION);
    notificationDue = false;
    if (!iconAdded) return;
    NOTIFYICONDATAA icon = IconData(0);
    Shell_NotifyIconA(NIM_DELETE, &icon);
    iconAdded = false;
}

void ShapeNotificationLine(const char* text, int length, char* line) {
    int end = 0;
    while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    if (end > SHOWN_LINE_LENGTH) {
        std::memcpy(line, text, SHOWN_LINE_LENGTH - 1);
        line[SHOWN_LINE_LENGTH - 1] = ELLIPSIS;
        line[SHOWN_LINE_LENGTH] = '\0';
        return;
    }
    std::memcpy(line, text, end);
    line[end] = '\0';
}

void SetNotificationDelay(UINT delayMs) { notificationDelayMs = delayMs; }

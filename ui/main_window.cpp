// The main window's dialog procedure: turns window notifications and user
// commands into calls of the rest of the program.
#include "ui/main_window.h"

#include "app/program.h"
#include "app/relay_reports.h"
#include "app/relay_thread.h"
#include "app/startup.h"
#include "client/connection.h"
#include "client/history.h"
#include "client/log_view.h"
#include "client/network_wait.h"
#include "client/notification.h"
#include "client/receiving.h"
#include "client/reconnect.h"
#include "client/sending.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "settings/settings_dialog.h"
#include "ui/about_box.h"
#include "ui/find_relays.h"
#include "ui/layout.h"
#include "ui/resource.h"

using namespace plat;

namespace {

INT_PTR RunCommand(WORD id, WORD code) {
    switch (id) {
    case IDC_LOG:
        return FALSE;
    case IDC_SERVER:
    case IDC_PORT:
        // Another server or port: the tries to connect again are over.
        if (code == EN_CHANGE) StopRetrying();
        return FALSE;
    case IDC_INPUT:  // every notification of the input box
        CheckAutoSend();
        return FALSE;
    case IDC_CLEAR:
        ClearMessageLog();
        return TRUE;
    case IDC_SEND:
        SendInput();
        return TRUE;
    case IDC_AUTOSEND:
        ApplyAutoSendState();
        return FALSE;
    case IDC_CONNECT:
        // Only a click: not the second click of a double-click, which comes
        // as BN_DBLCLK and would undo the first at once, nor a focus change.
        if (code != BN_CLICKED) return FALSE;
        if (clientSocket == INVALID_SOCKET) {
            // One try now, reported when it fails, in place of the
            // silent ones.
            StopRetrying();
            ConnectToServer();
        } else {
            DisconnectAfterSending();
        }
        return FALSE;
    case IDM_FIND_RELAYS:
        FindRelays();
        return TRUE;
    case IDM_SAVE_HISTORY:
        SaveHistory();
        return TRUE;
    case IDM_SETTINGS:
        ShowSettingsDialog();
        return TRUE;
    case IDM_QUIT:
        QuitProgram();
        return TRUE;
    case IDM_INFO:
        ShowAboutBox();
        return TRUE;
    default:
        ReportError("Hier fehlt noch was!!", ReportLevel::Plain);
        return FALSE;
    }
}

// The client's socket can be read, can take more of what it could not send
// earlier, has ended its connect, or the server has closed the connection.
void RunSocketEvent(LPARAM lParam) {
    switch (WSAGETSELECTEVENT(lParam)) {
    case FD_WRITE:
        SendPendingOutput();
        break;
    case FD_CONNECT:
        NoteConnectDone(WSAGETSELECTERROR(lParam));
        break;
    case FD_CLOSE:
        ReceiveUntilClosed(WSAGETSELECTERROR(lParam));
        break;
    default:
        ReceiveMessage();
        break;
    }
}

void RunTimer(UINT_PTR id) {
    switch (id) {
    case IDT_NOTIFICATION:
        ShowTextNotification();
        break;
    case IDT_RETRY:
    case IDT_RETRY_LOOKUP_LIMIT:
    case IDT_RETRY_CONNECT_LIMIT:
        NoteRetryTimer(id);
        break;
    case IDT_NEW_LINES:
        NoteNewLinesTimer();
        break;
    default:
        NoteNetworkWaitTimer(id);
        break;
    }
}

// A close asked for while a command (or the start) waited for the network
// runs once that is over.
void QuitIfAskedDuringWait() {
    if (CloseAskedDuringWait()) QuitProgram();
}

}  // namespace

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages, WM_INITDIALOG among them, arrive before the creating call has
    // returned the handle, and everything they set off works through it.
    if (window != mainWindow) mainWindow = window;

    switch (message) {
    case WM_SIZE:
        LayoutMainWindow(LOWORD(static_cast<WPARAM>(lParam)), HIWORD(static_cast<WPARAM>(lParam)));
        return TRUE;
    case WM_CLOSE:
        // While the client waits for the network, closing is the one input
        // the window takes: the wait gives way, and the close follows.
        if (NetworkWaitRunning())
            AskToCloseDuringWait();
        else
            QuitProgram();
        return TRUE;
    case WM_COMPACTING:
        ReportError("Das System Meldet: Arbeitsspeicher ist knapp!", ReportLevel::Plain);
        return FALSE;
    case WM_INITDIALOG:
        InitMainWindow();
        QuitIfAskedDuringWait();
        return FALSE;  // the focus is not placed by the dialog manager
    case WM_COMMAND: {
        // No command runs while the client waits for the network: the wait
        // belongs to a command that has not ended yet. Beenden asks to
        // close, as the close box does.
        if (NetworkWaitRunning()) {
            if (LOWORD(wParam) == IDM_QUIT) AskToCloseDuringWait();
            return FALSE;
        }
        const INT_PTR handled = RunCommand(LOWORD(wParam), HIWORD(wParam));
        QuitIfAskedDuringWait();
        return handled;
    }
    case WM_SETCURSOR:
        // Busy while a connect is tried, wherever the pointer is over the
        // window.
        if (!ConnectAttemptRunning()) return FALSE;
        SetCursor(LoadCursorA(nullptr, IDC_WAIT));
        SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_SIZING:
        EnforceMinimumSize(wParam, reinterpret_cast<RECT*>(lParam));
        return FALSE;
    case WM_SOCKET_NOTIFY:
        // A notification posted for a connection that has been closed since
        // may still come: it is ignored. Answered either way: its number is
        // also the dialog manager's DM_SETDEFID.
        if (static_cast<SOCKET>(wParam) == clientSocket)
            RunSocketEvent(lParam);
        else
            NoteRetrySocketEvent(static_cast<SOCKET>(wParam), lParam);
        return TRUE;
    case WM_LOOKUP_DONE:
        NoteLookupDone(wParam, lParam);
        NoteRetryLookupDone(wParam, lParam);
        return TRUE;
    case WM_TIMER:
        RunTimer(wParam);
        return FALSE;
    case WM_NOTIFY_ICON:
        OnNotificationEvent(lParam);
        return FALSE;
    case WM_RELAY_REPORT:
        ShowRelayReports();
        return TRUE;
    default:
        return FALSE;
    }
}

void InitMainWindow() {
    HICON icon = LoadIconA(instanceHandle, MAKEINTRESOURCEA(IDI_APPICON));
    SendMessageA(mainWindow, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));

    // Typing limits take effect when the queue is next served, before the
    // user can type; they do not limit what the program puts into the boxes.
    PostMessageA(GetDlgItem(mainWindow, IDC_INPUT), EM_LIMITTEXT, INPUT_TYPING_LIMIT, 0);
    PostMessageA(GetDlgItem(mainWindow, IDC_SERVER), EM_LIMITTEXT, 127, 0);
    PostMessageA(GetDlgItem(mainWindow, IDC_PORT), EM_LIMITTEXT, 5, 0);
    // The log takes what the program appends to it (EM_REPLACESEL, which an
    // edit box limits like typing), up to its own bounds: the box's default
    // limit is lifted (0: as far as it goes).
    SendDlgItemMessageA(mainWindow, IDC_LOG, EM_LIMITTEXT, 0, 0);

    StartWithStoredSettings();
}

// The window goes at once; the relay's clients hear that it ends while
// the program's end (EndProgram) waits for its stop sequence.
void QuitProgram() {
    StopRetrying();
    SaveSettings();
    if (clientSocket != INVALID_SOCKET) DisconnectAfterSending();
    ShowWindow(mainWindow, SW_HIDE);
    programEnding = true;
    AskRelayServerToStop();
    // A close asked for during the waits above is this quit.
    ForgetCloseAskedDuringWait();
    PostQuitMessage(0);
}

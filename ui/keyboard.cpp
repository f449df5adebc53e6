// The main window's keyboard, applied by the main loop before a keystroke
// reaches its control:
// - Tab and Shift+Tab move the focus to the next or previous enabled control
//   with a tab stop, in template order. In the input box Tab is a character
//   of the text; there Ctrl+Tab and Ctrl+Shift+Tab leave the box.
// - Alt with the underlined letter of a button or of the check box presses
//   it when it is enabled. Other Alt keys go on to the menu bar.
// - Enter in the server or the port box connects, when not connected; in a
//   full input box with AutoSenden ticked it sends.
// Modal dialogs run loops of their own and keep their own keyboard handling.
#include "ui/keyboard.h"

#include "client/connection.h"
#include "client/sending.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// The controls that an underlined letter presses, found by their captions.
const int kPressable[] = {IDC_CONNECT, IDC_CLEAR, IDC_SEND, IDC_AUTOSEND};

// Single-line boxes: reached by Tab, their text is selected, so that typing
// replaces it.
const int kSelectedOnTab[] = {IDC_SERVER, IDC_PORT};

bool IsDown(int key) { return GetKeyState(key) < 0; }

// The upper-case letter after the one "&" of a caption ("&&" is an
// ampersand); 0 when there is none.
char UnderlinedLetter(const char* caption) {
    for (const char* c = caption; *c; ++c) {
        if (*c != '&') continue;
        if (c[1] == '&') {
            ++c;
            continue;
        }
        return c[1] >= 'a' && c[1] <= 'z' ? static_cast<char>(c[1] - 'a' + 'A') : c[1];
    }
    return 0;
}

BOOL MoveFocus(HWND from, bool backwards) {
    HWND next = GetNextDlgTabItem(mainWindow, from, backwards ? TRUE : FALSE);
    if (!next) return TRUE;
    SetFocus(next);
    for (int id : kSelectedOnTab)
        if (GetDlgCtrlID(next) == id) SendMessageA(next, EM_SETSEL, 0, -1);
    return TRUE;
}

// Alt+key: the enabled control whose caption underlines that key.
BOOL PressUnderlined(WPARAM key) {
    if (IsDown(VK_CONTROL)) return FALSE;  // Ctrl+Alt is AltGr on many keyboards
    for (int id : kPressable) {
        char caption[64];
        GetDlgItemTextA(mainWindow, id, caption, sizeof caption);
        char letter = UnderlinedLetter(caption);
        if (letter == 0 || static_cast<WPARAM>(static_cast<unsigned char>(letter)) != key) continue;
        HWND control = GetDlgItem(mainWindow, id);
        if (!IsWindowEnabled(control)) return FALSE;
        SendMessageA(control, BM_CLICK, 0, 0);
        return TRUE;
    }
    return FALSE;
}

// Enter in the server or the port box is the Verbinden button; the focus
// stays in the box, so that a failed attempt can be corrected at once.
BOOL ConnectOnEnter(HWND from) {
    int id = GetDlgCtrlID(from);
    if ((id != IDC_SERVER && id != IDC_PORT) || clientSocket != INVALID_SOCKET) return FALSE;
    HWND button = GetDlgItem(mainWindow, IDC_CONNECT);
    SendMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return TRUE;
}

}  // namespace

BOOL HandleMainWindowKey(const MSG* msg) {
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
    // The keystroke goes to the control with the focus, or to the window
    // itself when no control has it.
    HWND from = msg->hwnd;
    if (!from || (from != mainWindow && GetParent(from) != mainWindow)) return FALSE;
    if (from == mainWindow) from = nullptr;

    if (msg->message == WM_SYSKEYDOWN) return PressUnderlined(msg->wParam);
    switch (msg->wParam) {
    case VK_TAB:
        if (GetDlgCtrlID(from) == IDC_INPUT && !IsDown(VK_CONTROL)) return FALSE;  // a tab character
        return MoveFocus(from, IsDown(VK_SHIFT));
    case VK_RETURN:
        if (GetDlgCtrlID(from) == IDC_INPUT && !IsDown(VK_CONTROL)) return SendOnEnterIntoAFullBox() ? TRUE : FALSE;
        return ConnectOnEnter(from);
    default:
        return FALSE;
    }
}

// Windows, dialogs, controls, message boxes and the message loop.
//
// Every window is a dialog built from a template of resources/ and driven by
// a dialog procedure that receives messages and returns TRUE (handled) or
// FALSE (default handling). All calls belong to the UI thread, except
// MessageBoxA, which any thread may call: a box asked for by another thread
// is shown by the UI thread while the asking thread waits.
//
// Texts are 8-bit Windows-1252; multi-line edit boxes hold line breaks as
// CR LF. A multi-line edit box does not notify its parent when the program
// sets its text.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

namespace plat {
using ::DLGPROC;
using ::HMONITOR;
using ::MONITORINFO;
using ::MSG;
using ::SCROLLINFO;
using ::TIMERPROC;
using ::WINDOWPLACEMENT;

using ::CreateDialogParamA;
using ::DialogBoxParamA;
using ::DispatchMessageA;
using ::EnableWindow;
using ::EndDialog;
using ::FindWindowA;
using ::FlashWindow;
using ::GetClientRect;
using ::GetCursor;
using ::GetDlgCtrlID;
using ::GetDlgItem;
using ::GetDlgItemTextA;
using ::GetFocus;
using ::GetForegroundWindow;
using ::GetKeyState;
using ::GetMessageA;
using ::GetMonitorInfoA;
using ::GetNextDlgTabItem;
using ::GetParent;
using ::GetScrollInfo;
using ::GetWindowPlacement;
using ::GetWindowRect;
using ::GetWindowTextA;
using ::InvalidateRect;
using ::IsIconic;
using ::IsWindow;
using ::IsWindowEnabled;
using ::IsWindowVisible;
using ::KillTimer;
using ::LoadAcceleratorsA;
using ::LoadCursorA;
using ::LoadIconA;
using ::MessageBeep;
using ::MonitorFromPoint;
using ::MonitorFromRect;
using ::OpenIcon;
using ::PeekMessageA;
using ::PostMessageA;
using ::PostQuitMessage;
using ::SendDlgItemMessageA;
using ::SendMessageA;
using ::SetCursor;
using ::SetDlgItemTextA;
using ::SetFocus;
using ::SetForegroundWindow;
using ::SetTimer;
using ::SetWindowLongPtrA;
using ::SetWindowPlacement;
using ::SetWindowPos;
using ::SetWindowTextA;
using ::ShowWindow;
using ::TranslateAcceleratorA;
using ::TranslateMessage;
}  // namespace plat

#else

namespace plat {

using DLGPROC = INT_PTR(CALLBACK*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void(CALLBACK*)(HWND window, UINT message, UINT_PTR id, DWORD time);

// A keystroke (WM_KEYDOWN, WM_SYSKEYDOWN, ...) carries its virtual key in
// wParam; its lParam is the backend's own. Ask GetKeyState for the state of
// Shift, Ctrl and Alt when the keystroke was made.
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Window messages
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETREDRAW = 0x000B;  // wParam FALSE: changes are not drawn until TRUE
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SETCURSOR = 0x0020;  // not sent on this backend: SetCursor's shape stays
inline constexpr UINT WM_COMPACTING = 0x0041;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;  // a key pressed with Alt held (and without Ctrl), or F10
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;  // wParam: the timer's id
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;  // the program's own messages from here on

// Edit box messages. Lines are the box's lines as EM_GETLINECOUNT counts
// them; a line the box wraps counts once on this backend.
inline constexpr UINT EM_GETSEL = 0x00B0;  // wParam DWORD* start, lParam DWORD* end (either may be null)
inline constexpr UINT EM_SETSEL = 0x00B1;  // wParam start, lParam end; -1 start clears, (-1) end = end of text; no scroll
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;  // lines of a multi-line box, at least 1
inline constexpr UINT EM_LINEINDEX = 0x00C1;     // wParam line (-1: the caret's); its first character, or -1
inline constexpr UINT EM_LINESCROLL = 0x00B6;    // wParam characters across, lParam lines down
inline constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;  // the line at the top of the view
inline constexpr UINT EM_LINEFROMCHAR = 0x00C9;  // wParam character (-1: the caret's); its line
inline constexpr UINT EM_REPLACESEL = 0x00C2;  // lParam: const char* that replaces the selection; scrolls to the caret
inline constexpr UINT EM_LIMITTEXT = 0x00C5;   // wParam: most characters the user can type
// Edit box notifications (high word of WM_COMMAND's wParam)
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_UPDATE = 0x0400;
inline constexpr WORD EN_MAXTEXT = 0x0501;  // an insertion did not fit the box's limit: cut, or left out

// Button messages and notifications
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;  // clicks the button as the mouse would: it takes the focus and notifies
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;
inline constexpr WORD BN_CLICKED = 0;
// Sent only by buttons with BS_NOTIFY.
inline constexpr WORD BN_DBLCLK = 5;
inline constexpr WORD BN_SETFOCUS = 6;
inline constexpr WORD BN_KILLFOCUS = 7;

// List box messages and notifications (LBS_NOTIFY); a list box is never
// sorted here: items stay in the order they were added.
inline constexpr UINT LB_ADDSTRING = 0x0180;    // lParam: const char*; returns the new item's index
inline constexpr UINT LB_RESETCONTENT = 0x0184;  // removes every item
inline constexpr UINT LB_SETCURSEL = 0x0186;     // wParam: the index to select, -1 for none; LB_ERR for none
inline constexpr UINT LB_GETCURSEL = 0x0188;     // the selected item's index, LB_ERR when none is
inline constexpr UINT LB_GETTEXT = 0x0189;       // wParam index, lParam char* (room for LB_GETTEXTLEN + 1)
inline constexpr UINT LB_GETTEXTLEN = 0x018A;    // wParam index; its length, or LB_ERR
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr WORD LBN_SELCHANGE = 1;  // the user selected another item
inline constexpr WORD LBN_DBLCLK = 2;     // the user double-clicked an item

// WM_SETICON
inline constexpr WPARAM ICON_SMALL = 0;

// WM_SIZING edge codes
inline constexpr WPARAM WMSZ_LEFT = 1;
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_TOPLEFT = 4;
inline constexpr WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// Message box styles and results
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// ShowWindow commands
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos
inline constexpr HWND HWND_TOP = nullptr;
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

// Scroll bars: a position runs from nMin to nMax - nPage + 1, nPage being
// what the view shows (for an edit box: lines).
inline constexpr int SB_VERT = 1;
inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};

// The pointer's shapes (LoadCursorA with a null instance)
inline const LPCSTR IDC_ARROW = MAKEINTRESOURCEA(32512);
inline const LPCSTR IDC_WAIT = MAKEINTRESOURCEA(32514);

// SetWindowLongPtrA: a dialog procedure's result for the message it handles
inline constexpr int DWLP_MSGRESULT = 0;

// A top-level window's place: its normal (not minimised, not maximised)
// rectangle in screen pixels, frame included, and how it shows (SW_HIDE,
// SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED).
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

// The screens. A monitor's work area is what windows may cover: the
// screen without the desktop's panels.
struct MonitorObject;
using HMONITOR = MonitorObject*;
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

// PeekMessage
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Virtual key codes (wParam of WM_KEYDOWN, GetKeyState); letters and digits
// are their upper-case ASCII codes.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;  // Alt
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F10 = 0x79;

// Dialogs. A resource is named by its number: MAKEINTRESOURCEA(id).
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);

// The message loop.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR tableName);
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);  // 0 on WM_QUIT
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg);
BOOL TranslateMessage(const MSG* msg);
// The state of a key when the keystroke last taken from the queue was made:
// below 0 while it is held down.
SHORT GetKeyState(int virtualKey);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int exitCode);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Controls, addressed by their dialog and id.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
UINT GetDlgItemTextA(HWND dialog, int id, char* text, int maxCount);  // maxCount includes the NUL
BOOL SetDlgItemTextA(HWND dialog, int id, const char* text);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Returns whether it was disabled before. A disabled top-level window takes
// no mouse or keyboard input and cannot be closed by the user; it still
// paints and gets its messages, and its controls keep their own state.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);  // returns the window that had the focus
HWND GetFocus();
// The control with a tab stop after (or before) control in the template's
// order, going round; only enabled, visible controls count. control null:
// the first (or last) one.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// A control's dialog; a modal dialog's owner; null for the main window.
HWND GetParent(HWND window);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);  // screen pixels, frame included
// The vertical scroll bar of a multi-line edit box: the fields fMask asks for.
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
// The window is drawn anew (rect null: all of it).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Sets what a dialog procedure's TRUE stands for (DWLP_MSGRESULT); returns
// the earlier value. This backend keeps it: none of its messages has a
// result of that kind.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// Top-level windows.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindow(HWND window);         // a window that exists (not yet destroyed)
BOOL IsWindowVisible(HWND window);  // shown, and so are the windows it lies in
// The first top-level window with this caption (className must be null).
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
// A top-level window's caption; GetWindowTextA gives its length.
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR text, int maxCount);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
// A window not yet shown stays hidden with SW_HIDE and takes its place
// when it is shown.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);

// The monitor a rectangle or point lies on (most of it), else by flags:
// none, the primary one or the nearest.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);

// The pointer: a system shape (instance null, IDC_ARROW or IDC_WAIT), the
// shape shown over the program's windows until it is set again (the
// arrow: each window's own), and the one shown now.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL IsIconic(HWND window);
BOOL OpenIcon(HWND window);
BOOL SetForegroundWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL FlashWindow(HWND window, BOOL invert);  // asks for the user's attention
HWND GetForegroundWindow();  // the window the user works in; null when it is none of ours

// A timer posts WM_TIMER with its id to window every elapse milliseconds
// (one at a time in the queue) until KillTimer; one already waiting in the
// queue may still come after it. Setting it again restarts it. proc must
// be null.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

HICON LoadIconA(HINSTANCE instance, LPCSTR iconName);

// Plays the system's sound for a kind of message box (MB_ICONINFORMATION,
// MB_ICONWARNING, ...) without waiting for it; on this backend the window
// system's bell.
BOOL MessageBeep(UINT type);

}  // namespace plat

#endif

namespace plat {

// Functions of our own on every backend, because tests watch them
// (plat::test::SetMoveWindowObserver, SetMessageBoxRecorder). The SDK has
// functions of the same names, so call these qualified: plat::MoveWindow.

// Position and size in the parent's client pixels; a negative size counts
// as 0.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);

// Blocks the calling thread until the user has closed the box. owner may be
// null. The text is shown as plain text.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

// Our own, for a wait that only closing the window may cut short: while
// held, the user's keys and clicks to the top-level window, its controls
// and its menu bar are dropped, all but a close (the close box, Alt+F4),
// which reaches the window as WM_CLOSE. Unlike a disabled window it keeps
// its focus and can be closed; it paints and gets its messages as ever.
BOOL HoldUserInput(HWND window, BOOL hold);

}  // namespace plat

// Seams for tests. Not used by the program itself.
//
// Functions of our own on every backend, so that the same test sources run
// on each: they watch what the program asks of the platform, start a test
// process, and give input as the user would. Input seams act on windows and
// controls by handle, take Windows-1252 texts, and use the SDK's virtual key
// codes (VK_RETURN, ..., 'A' to 'Z', '0' to '9') and modifier flags
// (MOD_SHIFT, MOD_CONTROL, MOD_ALT).
//
// Keystrokes take the path real ones take: they go through the UI thread's
// message queue, where the program's main loop (or PumpMessages with the
// accelerator table) offers them to TranslateAcceleratorA before the
// control sees them, and where a modal dialog's loop gives them its dialog
// keys (Enter, Esc, Tab). TypeText and PressKey return once the keystrokes
// are in that queue (a backend may deliver some at once), so a test serves
// messages (PumpMessages, or returns to the loop that runs) before it looks
// at the effect. Clicks and menu choices are handled before the seam
// returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"
#include "platform/window.h"

#ifndef _WIN32
namespace plat {
// Modifier flags (the SDK's values, used unqualified).
inline constexpr UINT MOD_ALT = 0x0001;
inline constexpr UINT MOD_CONTROL = 0x0002;
inline constexpr UINT MOD_SHIFT = 0x0004;
}  // namespace plat
#endif

namespace plat::test {

// Starts a test process: brings up what the backend needs (the window
// system; offscreen unless the environment variable PLAUDO_TEST_DISPLAY is
// set), gives the process a private, empty settings store of its own (unless
// PLAUDO_TEST_KEEP_CONFIG is set), runs run() and returns what it returns.
// Neither the process nor the programs it starts announce or search for
// relays on the machine's network: the Qt backend reaches the Avahi daemon
// only on the system bus that PLAUDO_TEST_SYSTEM_BUS names (none when it is
// unset), the Win32 backend's finder is off outside a network namespace
// that a test made. Called once, from the tests' main.
int StartTestProcess(int argc, char** argv, const std::function<int()>& run);

// A message box as it was asked for: owner, text and caption as the
// program's 8-bit texts, style.
struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
    bool fromUiThread;
};

// While a recorder is set, MessageBoxA hands every box to it (on the calling
// thread) instead of showing it, and returns what it returns (IDOK by
// default). Pass an empty function to show real boxes again.
void SetMessageBoxRecorder(std::function<int(const MessageBoxCall&)> recorder);

// The save dialog as it was asked for (GetSaveFileNameA): owner, the name
// suggested, the filter pairs joined by '|', the default extension, the
// flags.
struct SaveDialogCall {
    HWND owner;
    std::string suggestedName;
    std::string filter;
    std::string defaultExtension;
    DWORD flags;
};

// While a recorder is set, GetSaveFileNameA hands every dialog to it
// instead of showing it: it returns the path the user picks (Windows-1252),
// or an empty text for Cancel. Pass an empty function to show real dialogs
// again.
void SetSaveDialogRecorder(std::function<std::string(const SaveDialogCall&)> recorder);

// Called for every MoveWindow, before the control moves.
void SetMoveWindowObserver(std::function<void(HWND, int x, int y, int w, int h)> observer);

// Makes the next WSAStartup fail with the given code.
void FailNextWSAStartup(int code);

// While set, host lookups (gethostbyname, WSAAsyncGetHostByName) ask this
// function instead of the system's resolver, on the thread of the lookup:
// it returns 0 and puts the IPv4 address (network order) into *address, or
// returns the WinSock error code of the failure. It may block. Dotted
// addresses are not looked up. Pass an empty function to use the resolver
// again.
void SetHostLookup(std::function<int(const std::string& name, std::uint32_t* address)> lookup);

// Serves the UI thread's events and the posted messages for about ms
// milliseconds or until done() is true, as the program's main loop would:
// messages go through the accelerator table (when given) and are
// dispatched. While a modal dialog is open (PumpMessages called from inside
// its loop), that dialog's messages get its dialog keys, as its own loop
// would give them. Returns done() at the end. A quit message ends the wait
// too; it sets *quitCode when quitCode is not null.
bool PumpMessages(int ms, const std::function<bool()>& done = {}, HACCEL accelerators = nullptr,
                  HWND acceleratorWindow = nullptr, int* quitCode = nullptr);

// Runs action once on the UI thread after about ms milliseconds, when a
// message loop serves: the program's main loop, a modal dialog's or message
// box's loop, or PumpMessages (like a timer's WM_TIMER). Lets a test act
// while WinMain or DialogBoxParamA runs.
void RunLater(int ms, std::function<void()> action);

// Gives control the keyboard focus (when it has not got it) and types text
// there, character by character as the keyboard would (key down, the
// character, key up): the control inserts what it accepts and notifies its
// dialog as for real typing. A line break ("\r\n", "\r" or "\n") is the
// Enter key; a tab the Tab key.
void TypeText(HWND control, const char* text);

// Gives control the keyboard focus (when it has not got it) and presses and
// releases virtualKey with the modifiers held (MOD_SHIFT | MOD_CONTROL |
// MOD_ALT, or 0). With Alt it is a system keystroke (WM_SYSKEYDOWN), as for
// real.
void PressKey(HWND control, UINT virtualKey, UINT modifiers = 0);

// Clicks a button or check box with the mouse (BM_CLICK): a check box
// toggles, the dialog gets BN_CLICKED. A disabled or hidden control takes no
// click; returns FALSE then.
BOOL ClickButton(HWND button);

// Double-clicks a button with the left mouse button, as the mouse gives
// it: a click, then a second press and release that the system takes as a
// double-click. Returns FALSE, and clicks nothing, for a disabled or
// hidden button.
BOOL DoubleClickButton(HWND button);

// Chooses the item with this command id from window's menu bar as the user
// would: the window's procedure gets WM_COMMAND with the id and
// notification 0. Returns FALSE, and sends nothing, when the menu has no
// such item or the item is grayed.
BOOL ChooseMenuItem(HWND window, int commandId);

// The text of the item with this command id in window's menu bar or one of
// its pop-ups, as the menu resource gives it (GetMenuStringA); empty when
// there is no such item.
std::string MenuItemText(HWND window, int commandId);

// Clicks the close box of a top-level window (WM_SYSCOMMAND SC_CLOSE): the
// main window's procedure gets WM_CLOSE, a modal dialog's IDCANCEL.
void ClickCloseBox(HWND window);

// Puts a Windows-1252 text on the clipboard, for a test to paste (Ctrl+V).
void SetClipboardText(const char* text);
// The clipboard's text as the program's Windows-1252 text, line breaks as
// CR LF; empty when it holds none.
std::string ClipboardText();

}  // namespace plat::test

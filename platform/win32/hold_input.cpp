// HoldUserInput: a message hook of the UI thread drops the user's input to
// the held window as it is taken from the queue (every keyboard and mouse
// message comes through the queue), all but Alt+F4, whose keystroke the
// dialog manager turns into WM_CLOSE, and the frame's own clicks (the close
// box, the caption) apart from those on the menu bar. The window stays
// enabled, so that the system lets the user close it.
#include "platform/window.h"

namespace plat {
namespace {

HWND heldWindow = nullptr;  // UI thread
HHOOK dropHook = nullptr;

bool IsHeld(HWND target) { return heldWindow && target && (target == heldWindow || IsChild(heldWindow, target)); }

bool IsDroppedInput(const MSG& msg) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)
        return !((msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP) && msg.wParam == VK_F4);
    if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) return true;
    if (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCXBUTTONDBLCLK) return msg.wParam == HTMENU;
    return false;
}

LRESULT CALLBACK DropHeldInput(int code, WPARAM removed, LPARAM message) {
    MSG* msg = reinterpret_cast<MSG*>(message);
    if (code == HC_ACTION && IsHeld(msg->hwnd) && IsDroppedInput(*msg)) msg->message = WM_NULL;
    return CallNextHookEx(dropHook, code, removed, message);
}

}  // namespace

BOOL HoldUserInput(HWND window, BOOL hold) {
    if (!IsWindow(window)) return FALSE;
    if (!hold) {
        if (window == heldWindow) heldWindow = nullptr;
        return TRUE;
    }
    if (!dropHook) dropHook = SetWindowsHookExA(WH_GETMESSAGE, DropHeldInput, nullptr, GetCurrentThreadId());
    if (!dropHook) return FALSE;
    heldWindow = window;
    return TRUE;
}

}  // namespace plat

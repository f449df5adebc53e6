// Input for tests, given as the keyboard and the mouse give the user's.
//
// Keystrokes are posted to the control as the keyboard's messages
// (WM_KEYDOWN, WM_KEYUP; WM_SYSKEYDOWN, WM_SYSKEYUP with Alt), in the order
// a keyboard gives them, the modifier keys around the key. The system keeps
// the keyboard state in step with the messages of the real keyboard as they
// are taken from the queue; a message hook does the same for these, so
// that TranslateMessage makes the characters (Ctrl+S gives 19, Shift a
// capital) and GetKeyState answers as for real. A character that no key of
// the layout gives comes as the keyboard's packet key, which
// TranslateMessage turns into that character.
#include <cstring>
#include <string>

#include "platform/testing.h"
#include "platform/window.h"

namespace plat {
namespace {

HHOOK keyStateHook = nullptr;  // UI thread

// Keeps the thread's keyboard state in step with each key message taken
// from the queue.
LRESULT CALLBACK FollowKeyState(int code, WPARAM removed, LPARAM message) {
    const MSG* msg = reinterpret_cast<const MSG*>(message);
    if (code == HC_ACTION && removed == PM_REMOVE && msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP &&
        msg->wParam != VK_PACKET) {
        const bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
        BYTE state[256];
        if (GetKeyboardState(state)) {
            auto set = [&](WPARAM key) { state[key] = down ? static_cast<BYTE>(state[key] | 0x80) : 0; };
            set(msg->wParam);
            if (msg->wParam == VK_SHIFT) set(VK_LSHIFT);
            if (msg->wParam == VK_CONTROL) set(VK_LCONTROL);
            if (msg->wParam == VK_MENU) set(VK_LMENU);
            SetKeyboardState(state);
        }
    }
    return CallNextHookEx(keyStateHook, code, removed, message);
}

void FollowKeys() {
    if (!keyStateHook) keyStateHook = SetWindowsHookExA(WH_GETMESSAGE, FollowKeyState, nullptr, GetCurrentThreadId());
}

bool IsExtended(UINT key) {
    switch (key) {
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_INSERT: case VK_DELETE:
        return true;
    default:
        return false;
    }
}

// Posts one key message as the keyboard gives it: repeat count 1, the scan
// code, the extended flag, Alt held, the previous state and the transition.
void PostKey(HWND target, UINT key, bool down, bool alt) {
    const UINT message = alt || key == VK_MENU ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    LPARAM info = 1 | static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC) & 0xFF) << 16;
    if (IsExtended(key)) info |= 1 << 24;
    if (alt) info |= 1 << 29;
    if (!down) info |= static_cast<LPARAM>(3u << 30);
    PostMessageA(target, message, key, info);
}

// A key down and up with the modifier keys pressed around it.
void Stroke(HWND target, UINT key, UINT modifiers) {
    const struct {
        UINT flag;
        UINT key;
    } order[] = {{MOD_SHIFT, VK_SHIFT}, {MOD_CONTROL, VK_CONTROL}, {MOD_ALT, VK_MENU}};
    bool alt = false;
    for (const auto& m : order) {
        if (!(modifiers & m.flag)) continue;
        PostKey(target, m.key, true, alt);
        alt = alt || m.key == VK_MENU;
    }
    PostKey(target, key, true, alt);
    PostKey(target, key, false, alt);
    for (int i = 2; i >= 0; --i) {
        if (!(modifiers & order[i].flag)) continue;
        alt = alt && order[i].key != VK_MENU;
        PostKey(target, order[i].key, false, alt);
    }
}

// The control that takes the keystrokes, focused first as the user's would be.
HWND KeyTarget(HWND control) {
    if (!IsWindow(control)) return nullptr;
    FollowKeys();
    if (GetFocus() != control) SetFocus(control);
    return control;
}

// A menu's item with this command id, in it or in one of its pop-ups; also
// whether the way to it is enabled.
bool FindCommand(HMENU menu, int commandId, bool* enabled) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        const bool usable = !(state & (MF_GRAYED | MF_DISABLED));
        if (HMENU popup = GetSubMenu(menu, i)) {
            if (FindCommand(popup, commandId, enabled)) {
                *enabled = *enabled && usable;
                return true;
            }
        } else if (!(state & MF_SEPARATOR) && static_cast<int>(GetMenuItemID(menu, i)) == commandId) {
            *enabled = usable;
            return true;
        }
    }
    return false;
}

}  // namespace

namespace test {

void TypeText(HWND control, const char* text) {
    HWND target = KeyTarget(control);
    if (!target || !text) return;
    for (const char* c = text; *c; ++c) {
        if (*c == '\r' || *c == '\n') {
            if (*c == '\r' && c[1] == '\n') ++c;
            Stroke(target, VK_RETURN, 0);
            continue;
        }
        const SHORT key = VkKeyScanA(*c);
        const UINT shiftState = key == -1 ? 0 : (key >> 8) & 0xFF;
        if (key != -1 && (shiftState & ~1u) == 0) {
            Stroke(target, key & 0xFF, shiftState & 1 ? MOD_SHIFT : 0);
        } else {
            wchar_t wide = 0;
            MultiByteToWideChar(CP_ACP, 0, c, 1, &wide, 1);
            PostMessageA(target, WM_KEYDOWN, VK_PACKET, static_cast<LPARAM>(wide) << 16 | 1);
            PostMessageA(target, WM_KEYUP, VK_PACKET, static_cast<LPARAM>(wide) << 16 | 1 | static_cast<LPARAM>(3u << 30));
        }
    }
}

void PressKey(HWND control, UINT virtualKey, UINT modifiers) {
    HWND target = KeyTarget(control);
    if (target) Stroke(target, virtualKey, modifiers);
}

BOOL ClickButton(HWND button) {
    if (!IsWindow(button) || !IsWindowEnabled(button) || !IsWindowVisible(button)) return FALSE;
    SendMessageA(button, BM_CLICK, 0, 0);
    return TRUE;
}

BOOL DoubleClickButton(HWND button) {
    if (!IsWindow(button) || !IsWindowEnabled(button) || !IsWindowVisible(button)) return FALSE;
    // The mouse's messages, sent one after another: each has been handled,
    // the program's answer to the first click included, before the next.
    RECT area;
    GetClientRect(button, &area);
    const LPARAM centre = MAKELPARAM((area.right - area.left) / 2, (area.bottom - area.top) / 2);
    SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    SendMessageA(button, WM_LBUTTONUP, 0, centre);
    if (!IsWindow(button)) return TRUE;
    SendMessageA(button, WM_LBUTTONDBLCLK, MK_LBUTTON, centre);
    SendMessageA(button, WM_LBUTTONUP, 0, centre);
    return TRUE;
}

BOOL ChooseMenuItem(HWND window, int commandId) {
    HMENU bar = GetMenu(window);
    bool enabled = false;
    if (!bar || !FindCommand(bar, commandId, &enabled) || !enabled) return FALSE;
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(commandId, 0), 0);
    return TRUE;
}

std::string MenuItemText(HWND window, int commandId) {
    HMENU bar = GetMenu(window);
    bool enabled = false;
    if (!bar || !FindCommand(bar, commandId, &enabled)) return {};
    char text[256];
    const int length = GetMenuStringA(bar, commandId, text, sizeof text, MF_BYCOMMAND);
    return std::string(text, length > 0 ? length : 0);
}

void ClickCloseBox(HWND window) {
    SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    // A dialog posts itself its IDCANCEL: handled here too, before the
    // click returns.
    // A quit message comes out of any filtered look at the queue: it is put
    // back for the loop it is meant for.
    MSG msg;
    while (PeekMessageA(&msg, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        DispatchMessageA(&msg);
    }
}

void SetClipboardText(const char* text) {
    if (!text) text = "";
    const SIZE_T size = std::strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return;
    std::memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
    CloseClipboard();
}

std::string ClipboardText() {
    if (!OpenClipboard(nullptr)) return {};
    std::string text;
    if (HANDLE block = GetClipboardData(CF_TEXT)) {
        if (const char* data = static_cast<const char*>(GlobalLock(block))) {
            text = data;
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace test
}  // namespace plat

// The tests' message loop, what the program's own loop does for a while,
// and actions run later from whichever loop serves the thread.
#include <map>
#include <string>
#include <utility>

#include "platform/testing.h"
#include "platform/window.h"

namespace plat::test {
namespace {

std::map<UINT_PTR, std::function<void()>> laterActions;  // UI thread, by timer id

void CALLBACK RunAction(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    auto found = laterActions.find(timer);
    if (found == laterActions.end()) return;
    std::function<void()> action = std::move(found->second);
    laterActions.erase(found);
    action();
}

// The modal dialog whose loop would take this message: the message's
// top-level window when that is an enabled pop-up dialog. The program's
// modal dialogs and message boxes are pop-ups; its main window, whose
// keys are no dialog keys, is not.
HWND ModalDialogOf(const MSG& msg) {
    HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (!root || !(GetWindowLongA(root, GWL_STYLE) & WS_POPUP) || !IsWindowEnabled(root)) return nullptr;
    char className[16];
    if (!GetClassNameA(root, className, sizeof className) || std::string(className) != "#32770") return nullptr;
    return root;
}

}  // namespace

void RunLater(int ms, std::function<void()> action) {
    if (!action) return;
    const UINT_PTR timer = SetTimer(nullptr, 0, ms > 0 ? static_cast<UINT>(ms) : 0, RunAction);
    if (timer) laterActions[timer] = std::move(action);
}

bool PumpMessages(int ms, const std::function<bool()>& done, HACCEL accelerators, HWND acceleratorWindow,
                  int* quitCode) {
    const DWORD start = GetTickCount();
    const DWORD limit = ms > 0 ? static_cast<DWORD>(ms) : 0;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                if (quitCode) *quitCode = static_cast<int>(msg.wParam);
                return done ? done() : false;
            }
            if (accelerators && TranslateAcceleratorA(acceleratorWindow, accelerators, &msg)) continue;
            if (HWND dialog = ModalDialogOf(msg); dialog && IsDialogMessageA(dialog, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done && done()) return true;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= limit) return done ? done() : false;
        // Wakes for the next message, or now and then to look at done().
        const DWORD wait = limit - elapsed;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait < 5 ? wait : 5, QS_ALLINPUT);
    }
}

}  // namespace plat::test

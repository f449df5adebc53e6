// The tests' message loop: what the program's own loop does, for a while.
#include "platform/testing.h"
#include "platform/window.h"

namespace plat::test {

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

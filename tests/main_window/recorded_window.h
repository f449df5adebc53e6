// The main window's template with a test dialog procedure that records what
// it receives, and the main loop's way of serving it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing.h"
#include "platform/window.h"
#include "ui/layout.h"
#include "ui/resource.h"

namespace window_test {

using namespace plat;

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool windowVisible;
};

inline std::vector<Received> received;
inline std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> reaction;

inline INT_PTR CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back({window, message, wParam, lParam, IsWindowVisible(window) != FALSE});
    if (message == WM_SIZING) EnforceMinimumSize(wParam, reinterpret_cast<RECT*>(lParam));
    return reaction ? reaction(window, message, wParam, lParam) : FALSE;
}

// The WM_COMMANDs received, as (id, notification), without the focus
// notifications of the edit boxes and of the buttons that send them.
inline std::vector<std::pair<int, int>> Commands() {
    std::vector<std::pair<int, int>> commands;
    for (const Received& r : received) {
        const WORD code = HIWORD(r.wParam);
        if (r.message == WM_COMMAND && code != EN_SETFOCUS && code != EN_KILLFOCUS && code != BN_SETFOCUS &&
            code != BN_KILLFOCUS)
            commands.emplace_back(LOWORD(r.wParam), code);
    }
    return commands;
}

inline int CountCommands(int id, int code) {
    int count = 0;
    for (const Received& r : received)
        count += r.message == WM_COMMAND && LOWORD(r.wParam) == id && HIWORD(r.wParam) == code;
    return count;
}

inline bool Received_(UINT message) {
    for (const Received& r : received)
        if (r.message == message) return true;
    return false;
}

// IDD_MAIN with the recording procedure, in front and with the focus.
class RecordedWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        reaction = nullptr;
        accelerators = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(IDR_ACCELERATOR));
        window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, RecordingProc, 0);
        ASSERT_NE(window, nullptr);
        SetForegroundWindow(window);
        (void)test::PumpMessages(2000, [] { return GetFocus() != nullptr; });
    }
    void TearDown() override {
        test::SetMessageBoxRecorder({});
        reaction = nullptr;
    }

    HWND Item(int id) { return GetDlgItem(window, id); }

    // Serves what is queued now, as the main loop does.
    void Pump() { test::PumpMessages(2000, [] { return true; }, accelerators, window); }

    // A key pressed in a control (which takes the focus), then served.
    void Key(int id, UINT virtualKey, UINT modifiers = 0) {
        test::PressKey(Item(id), virtualKey, modifiers);
        Pump();
    }

    std::string Text(int id) {
        char text[4096];
        GetDlgItemTextA(window, id, text, sizeof text);
        return text;
    }

    HWND window = nullptr;
    HACCEL accelerators = nullptr;
};

}  // namespace window_test

// A test dialog procedure that records what it receives, and helpers to
// drive the real templates through the window services.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/backend.h"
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
    QWidget* widget = qt::WidgetOf(window);
    received.push_back({window, message, wParam, lParam, widget && widget->isVisible()});
    if (message == WM_SIZING) EnforceMinimumSize(wParam, reinterpret_cast<RECT*>(lParam));
    return reaction ? reaction(window, message, wParam, lParam) : FALSE;
}

// The WM_COMMANDs received, as (id, notification), without the focus
// notifications of the edit boxes.
inline std::vector<std::pair<int, int>> Commands() {
    std::vector<std::pair<int, int>> commands;
    for (const Received& r : received)
        if (r.message == WM_COMMAND && HIWORD(r.wParam) != EN_SETFOCUS && HIWORD(r.wParam) != EN_KILLFOCUS)
            commands.emplace_back(LOWORD(r.wParam), HIWORD(r.wParam));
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

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        received.clear();
        reaction = nullptr;
        accelerators = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(IDR_ACCELERATOR));
        window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, RecordingProc, 0);
        ASSERT_NE(window, nullptr);
        frame = qt::WidgetOf(window);
        frame->activateWindow();
        (void)QTest::qWaitForWindowActive(frame, 2000);
    }
    void TearDown() override {
        test::SetMessageBoxRecorder({});
        reaction = nullptr;
    }

    QWidget* Control(int id) { return qt::WidgetOf(GetDlgItem(window, id)); }

    // Serves what is queued now, as the main loop does.
    void Pump() { test::PumpMessages(2000, [] { return true; }, accelerators, window); }

    void Key(int id, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Control(id), key, modifiers);
        Pump();
    }

    std::string Text(int id) {
        char text[4096];
        GetDlgItemTextA(window, id, text, sizeof text);
        return text;
    }

    HWND window = nullptr;
    QWidget* frame = nullptr;
    HACCEL accelerators = nullptr;
};

// Runs check every 10 ms on the UI thread (also inside modal loops) until it
// returns true, for at most ms milliseconds.
inline void Whenever(std::function<bool()> check, int ms = 5000) {
    auto* timer = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, check, started, ms] {
        if (check() || started->elapsed() > ms) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

}  // namespace window_test

// The recorded main window seen as the toolkit's widgets, and helpers to
// drive the real templates through the window services with the toolkit.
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

#include "main_window/recorded_window.h"
#include "platform/qt/backend.h"
#include "platform/testing.h"
#include "platform/window.h"

namespace window_test {

using namespace plat;

class MainWindowTest : public RecordedWindowTest {
protected:
    void SetUp() override {
        RecordedWindowTest::SetUp();
        if (HasFatalFailure()) return;
        frame = qt::WidgetOf(window);
        frame->activateWindow();
        (void)QTest::qWaitForWindowActive(frame, 2000);
    }

    QWidget* Control(int id) { return qt::WidgetOf(GetDlgItem(window, id)); }

    void Key(int id, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Control(id), key, modifiers);
        Pump();
    }

    QWidget* frame = nullptr;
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

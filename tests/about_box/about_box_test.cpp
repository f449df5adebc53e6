// The about box: what it shows and the ways to close it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

#include "platform/qt/backend.h"
#include "platform/window.h"
#include "ui/about_box.h"
#include "ui/resource.h"

using namespace plat;

namespace {

const char* const FIRST_LINES = "Plaudo Win32 Version 1.0.01\n\n";

QWidget* OpenAboutBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowTitle() == "Plaudo Info") return widget;
    return nullptr;
}

// Runs the about box and, once it is up, acts on it; returns what the box
// ended with. The text it showed goes to *text.
plat::INT_PTR RunAboutBox(const std::function<void(QWidget*)>& act, std::string* text = nullptr) {
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = OpenAboutBox();
        if (!box) return;
        poll.stop();
        if (text) {
            char buffer[512] = {};
            plat::GetDlgItemTextA(plat::qt::HandleOf(box), IDC_ABOUT_TEXT, buffer, sizeof buffer);
            *text = buffer;
        }
        act(box);
    });
    poll.start();
    // Closes the box should the action not have done it, so a failing test
    // does not hang.
    QTimer::singleShot(5000, [] {
        if (QWidget* box = OpenAboutBox()) plat::EndDialog(plat::qt::HandleOf(box), -1);
    });
    return ShowAboutBox();
}

// A key press and release, delivered where the box's keyboard focus is.
void Key(QWidget* box, Qt::Key key) {
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

TEST(AboutBox, OkButtonAndEnterCloseItWithIdOk) {
    EXPECT_EQ(RunAboutBox([](QWidget* box) {
                  QWidget* ok = plat::qt::WidgetOf(plat::GetDlgItem(plat::qt::HandleOf(box), IDOK));
                  ASSERT_NE(qobject_cast<QAbstractButton*>(ok), nullptr);
                  qobject_cast<QAbstractButton*>(ok)->click();
              }),
              IDOK);
    EXPECT_EQ(RunAboutBox([](QWidget* box) { Key(box, Qt::Key_Return); }), IDOK);
}

TEST(AboutBox, EscAndTheCloseBoxCloseIt) {
    EXPECT_EQ(RunAboutBox([](QWidget* box) { Key(box, Qt::Key_Escape); }), IDCANCEL);
    EXPECT_EQ(RunAboutBox([](QWidget* box) { box->close(); }), IDCANCEL);
}

TEST(AboutBox, ShowsTheSameNameAndVersionEveryTime) {
    std::string first, second;
    RunAboutBox([](QWidget* box) { Key(box, Qt::Key_Return); }, &first);
    RunAboutBox([](QWidget* box) { Key(box, Qt::Key_Return); }, &second);
    EXPECT_EQ(first.rfind(FIRST_LINES, 0), 0u) << first;
    EXPECT_GT(first.size(), std::string(FIRST_LINES).size());  // credit lines follow
    EXPECT_EQ(first, second);
}

}  // namespace

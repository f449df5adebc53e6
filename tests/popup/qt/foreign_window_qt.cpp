// The foreign window is a widget of the toolkit's own, outside the
// program's windows; the stacking order is the window manager's.
#include "foreign_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "platform/qt/backend.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "x11_stacking.h"

namespace {

QWidget* Widget(plat::HWND window) { return plat::qt::WidgetOf(window); }

// Whether a is stacked above b.
bool Above(QWidget* a, QWidget* b) {
    const std::vector<unsigned long> order = StackingOrder();
    int ia = -1, ib = -1;
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        if (order[i] == a->winId()) ia = i;
        if (order[i] == b->winId()) ib = i;
    }
    return ia > ib && ib >= 0;
}

// Whether a window manager keeps the stacking order of this window.
bool InStackingOrder(QWidget* window) {
    if (QGuiApplication::platformName() != "xcb") return false;
    for (unsigned long id : StackingOrder())
        if (id == window->winId()) return true;
    return false;
}

}  // namespace

struct ForeignWindow::Parts {
    QWidget window;
    QLineEdit* edit = new QLineEdit(&window);
};

ForeignWindow::ForeignWindow(plat::HWND main) : main_(main), parts_(std::make_unique<Parts>()) {}

ForeignWindow::~ForeignWindow() = default;

void ForeignWindow::Open() {
    parts_->window.setGeometry(Widget(main_)->geometry());
    parts_->window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parts_->window));
    parts_->edit->setFocus();
    ASSERT_TRUE(Activate());
}

bool ForeignWindow::Activate() {
    parts_->window.activateWindow();
    return QTest::qWaitForWindowActive(&parts_->window);
}

// Keys the user types go to whatever has the focus.
::testing::AssertionResult ForeignWindow::HasTheKeyboard() {
    if (QApplication::activeWindow() != &parts_->window)
        return ::testing::AssertionFailure() << "another window is active";
    if (QApplication::focusWidget() != parts_->edit) return ::testing::AssertionFailure() << "its box has no focus";
    QTest::keyClicks(QApplication::focusWidget(), "geheim");
    plat::test::PumpMessages(20);
    if (parts_->edit->text() != "geheim")
        return ::testing::AssertionFailure() << "its box holds \"" << parts_->edit->text().toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

bool ForeignWindow::AboveMain() const { return Above(&parts_->window, Widget(main_)); }
bool ForeignWindow::BelowMain() const { return Above(Widget(main_), &parts_->window); }

bool Stacked(plat::HWND main) { return QTest::qWaitForWindowExposed(Widget(main)) && InStackingOrder(Widget(main)); }

// The toolkit says minimised at once; the window manager takes the window
// off the screen a little later, and a restore asked for before that would
// be undone by it.
bool ShownMinimised(plat::HWND main) {
    QWindow* handle = Widget(main)->windowHandle();
    return plat::IsIconic(main) && !(InStackingOrder(Widget(main)) && handle && handle->isExposed());
}

bool RestoredWindowsLeaveTheKeyboard() { return true; }

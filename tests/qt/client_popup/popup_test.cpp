// The pop-up on a received text: the window comes forward, but the keyboard
// focus stays where the user has it, so typing meant for another window
// never lands in the input box.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "client/receiving.h"
#include "client_fixture.h"
#include "platform/qt/backend.h"
#include "platform/sockets.h"
#include "platform/window.h"
#include "ui/resource.h"
#include "x11_stacking.h"

using namespace plat;

namespace {

std::vector<unsigned long> Stacking() { return StackingOrder(); }

// Whether a is stacked above b.
bool Above(QWidget* a, QWidget* b) {
    std::vector<unsigned long> order = Stacking();
    int ia = -1, ib = -1;
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        if (order[i] == a->winId()) ia = i;
        if (order[i] == b->winId()) ib = i;
    }
    return ia > ib && ib >= 0;
}

// Whether a window manager keeps the stacking order of this window.
bool Stacked(QWidget* window) {
    if (QGuiApplication::platformName() != "xcb") return false;
    for (unsigned long id : Stacking())
        if (id == window->winId()) return true;
    return false;
}

}  // namespace

class PopUpTest : public ClientTest {
protected:
    // Another program's window where the user is typing, over the main window.
    void OpenOtherWindow() {
        other = std::make_unique<QWidget>();
        otherEdit = new QLineEdit(other.get());
        other->setGeometry(qt::WidgetOf(window)->geometry());
        other->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(other.get()));
        other->activateWindow();
        otherEdit->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
    }

    void ReceiveText(const std::string& text) {
        std::string log = Text(IDC_LOG);
        log += (log.empty() ? "" : "\r\n") + text;
        server.Send(text + std::string(1, '\0'));
        ASSERT_TRUE(PumpUntilLog(log)) << Text(IDC_LOG);
        Pump(200);
    }

    // Keys the user types go to whatever has the focus.
    void ExpectTypingStaysInTheOtherWindow() {
        EXPECT_EQ(QApplication::activeWindow(), other.get());
        EXPECT_EQ(QApplication::focusWidget(), otherEdit);
        if (QApplication::focusWidget()) QTest::keyClicks(QApplication::focusWidget(), "geheim");
        Pump(20);
        EXPECT_EQ(otherEdit->text(), "geheim");
        EXPECT_EQ(Text(IDC_INPUT), "");
    }

    QWidget* Main() { return qt::WidgetOf(window); }

    // The toolkit says minimised at once; the window manager takes the
    // window off the screen a little later, and a restore asked for before
    // that would be undone by it.
    bool PumpUntilMinimised() {
        return Pump(5000, [&] {
            QWindow* handle = Main()->windowHandle();
            return IsIconic(window) != FALSE && !(Stacked(Main()) && handle && handle->isExposed());
        });
    }

    std::unique_ptr<QWidget> other;
    QLineEdit* otherEdit = nullptr;
};

TEST_F(PopUpTest, RestoresAMinimisedWindowAndLeavesTheFocus) {
    OpenWindow(true);
    ConnectToPeer();
    popUpEnabled = true;
    OpenOtherWindow();
    ShowWindow(window, SW_SHOWMINIMIZED);
    ASSERT_TRUE(PumpUntilMinimised());
    other->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));

    ReceiveText("hallo");
    EXPECT_TRUE(Pump(2000, [&] { return IsIconic(window) == FALSE; }));
    EXPECT_TRUE(Main()->isVisible());
    ExpectTypingStaysInTheOtherWindow();
}

TEST_F(PopUpTest, RaisesACoveredWindowAndLeavesTheFocus) {
    OpenWindow(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main()));
    if (!Stacked(Main())) GTEST_SKIP() << "stacking needs a window manager";
    ConnectToPeer();
    popUpEnabled = true;
    OpenOtherWindow();
    ASSERT_TRUE(Pump(2000, [&] { return Above(other.get(), Main()); }));

    ReceiveText("hallo");
    EXPECT_TRUE(Pump(2000, [&] { return Above(Main(), other.get()); }));
    ExpectTypingStaysInTheOtherWindow();
}

TEST_F(PopUpTest, OffMovesNothing) {
    OpenWindow(true);
    ConnectToPeer();
    popUpEnabled = false;
    OpenOtherWindow();
    const bool stacked = Stacked(Main());
    if (stacked) {
        ASSERT_TRUE(Pump(2000, [&] { return Above(other.get(), Main()); }));
    }
    ReceiveText("covered");
    if (stacked) {
        EXPECT_TRUE(Above(other.get(), Main()));
    }

    ShowWindow(window, SW_SHOWMINIMIZED);
    ASSERT_TRUE(PumpUntilMinimised());
    other->activateWindow();
    ReceiveText("minimised");
    EXPECT_TRUE(IsIconic(window));
    ExpectTypingStaysInTheOtherWindow();
}

// The pop-up on a received text: a minimised main window is restored, a
// covered one is raised above what covers it, and the keyboard stays where
// the user has it, so that typing meant for another window never lands in
// the input box. With the pop-up off nothing moves.
#include "client_fixture.h"

#include <string>

#include "client/receiving.h"
#include "foreign_window.h"
#include "platform/window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

class PopUp : public ClientTest {
protected:
    // A text from the peer, which the log shows on a line of its own.
    void Receive(const std::string& text) {
        std::string log = Text(IDC_LOG);
        log += (log.empty() ? "" : "\r\n") + text;
        server.Send(Z(text));
        ASSERT_TRUE(PumpUntilLog(log)) << Text(IDC_LOG);
        Pump(200);
    }

    void Minimise() {
        ShowWindow(window, SW_SHOWMINIMIZED);
        ASSERT_TRUE(Pump(5000, [&] { return ShownMinimised(window); }));
    }

    // Keys the user types go to the other window, none to the input box.
    void ExpectTypingStaysIn(ForeignWindow& other) {
        EXPECT_TRUE(other.HasTheKeyboard());
        EXPECT_EQ(Text(IDC_INPUT), "");
    }
};

TEST_F(PopUp, RestoresAMinimisedWindowAndLeavesTheFocus) {
    OpenWindow(true);
    ConnectToPeer();
    popUpEnabled = true;
    ForeignWindow other(window);
    ASSERT_NO_FATAL_FAILURE(other.Open());
    ASSERT_NO_FATAL_FAILURE(Minimise());
    ASSERT_TRUE(other.Activate());

    Receive("hallo");
    EXPECT_TRUE(Pump(2000, [&] { return IsIconic(window) == FALSE; }));
    EXPECT_TRUE(IsWindowVisible(window));
    if (RestoredWindowsLeaveTheKeyboard()) ExpectTypingStaysIn(other);
}

TEST_F(PopUp, RaisesACoveredWindowAndLeavesTheFocus) {
    OpenWindow(true);
    if (!Stacked(window)) GTEST_SKIP() << "stacking needs a window manager";
    ConnectToPeer();
    popUpEnabled = true;
    ForeignWindow other(window);
    ASSERT_NO_FATAL_FAILURE(other.Open());
    ASSERT_TRUE(Pump(2000, [&] { return other.AboveMain(); }));

    Receive("hallo");
    EXPECT_TRUE(Pump(2000, [&] { return other.BelowMain(); }));
    ExpectTypingStaysIn(other);
}

TEST_F(PopUp, OffMovesNothing) {
    OpenWindow(true);
    const bool stacked = Stacked(window);
    ConnectToPeer();
    popUpEnabled = false;
    ForeignWindow other(window);
    ASSERT_NO_FATAL_FAILURE(other.Open());
    if (stacked) {
        ASSERT_TRUE(Pump(2000, [&] { return other.AboveMain(); }));
    }
    Receive("covered");
    if (stacked) {
        EXPECT_TRUE(other.AboveMain());
    }

    ASSERT_NO_FATAL_FAILURE(Minimise());
    ASSERT_TRUE(other.Activate());
    Receive("minimised");
    EXPECT_TRUE(IsIconic(window));
    ExpectTypingStaysIn(other);
}

}  // namespace

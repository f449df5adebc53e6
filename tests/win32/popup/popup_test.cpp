// The pop-up on a received text with Win32's windows: a minimised main
// window is restored, a covered one is raised above what covers it while
// the window in front keeps the keyboard (it stays the foreground window).
// With the pop-up off nothing moves. (Under Wine a window that comes back
// from being minimised takes the foreground whatever it asks for, so the
// keyboard is checked with the covered window only.)
#include "client_fixture.h"

#include <windows.h>

#include "client/receiving.h"
#include "ui/resource.h"

namespace {

INT_PTR CALLBACK Plain(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class PopUp : public ClientTest {
protected:
    // Another top-level window of the user's, in front and with the keyboard.
    void OpenAnotherWindowInFront() {
        other = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, Plain, 0);
        ASSERT_NE(other, nullptr);
        ShowWindow(other, SW_SHOW);
        SetForegroundWindow(other);
        ASSERT_TRUE(Pump(3000, [&] { return GetForegroundWindow() == other; })) << "the other window is not in front";
    }

    // Whether window lies above below in the stacking order.
    static bool Above(HWND window, HWND below) {
        for (HWND w = GetWindow(below, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
            if (w == window) return true;
        return false;
    }

    void Receive(const std::string& text) {
        server.Send(Z(text));
        ASSERT_TRUE(PumpUntilLog(text)) << Text(IDC_LOG);
        Pump(100);
    }

    HWND other = nullptr;
};

TEST_F(PopUp, RestoresAMinimisedWindow) {
    OpenWindow(true);
    ConnectToPeer();
    popUpEnabled = true;
    ShowWindow(window, SW_MINIMIZE);
    OpenAnotherWindowInFront();
    ASSERT_TRUE(IsIconic(window));

    Receive("hallo");
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(PopUp, RaisesACoveredWindowAndLeavesTheKeyboard) {
    OpenWindow(true);
    ConnectToPeer();
    popUpEnabled = true;
    OpenAnotherWindowInFront();
    ASSERT_TRUE(Above(other, window));

    Receive("hallo");
    EXPECT_TRUE(Above(window, other));
    EXPECT_EQ(GetForegroundWindow(), other);
}

TEST_F(PopUp, OffMovesNothing) {
    OpenWindow(true);
    ConnectToPeer();
    popUpEnabled = false;
    ShowWindow(window, SW_MINIMIZE);
    OpenAnotherWindowInFront();

    Receive("hallo");
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(GetForegroundWindow(), other);
}

}  // namespace

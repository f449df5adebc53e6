// The foreign window is a dialog of its own; the stacking order is the
// system's window list.
#include "foreign_window.h"

#include <windows.h>

#include "platform/testing.h"
#include "ui/resource.h"

namespace {

INT_PTR CALLBACK Plain(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// Whether window lies above below in the stacking order.
bool Above(HWND window, HWND below) {
    for (HWND w = GetWindow(below, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV))
        if (w == window) return true;
    return false;
}

}  // namespace

struct ForeignWindow::Parts {
    HWND window = nullptr;
};

ForeignWindow::ForeignWindow(HWND main) : main_(main), parts_(std::make_unique<Parts>()) {}

ForeignWindow::~ForeignWindow() = default;  // the window goes with the test's process

void ForeignWindow::Open() {
    parts_->window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, Plain, 0);
    ASSERT_NE(parts_->window, nullptr);
    ShowWindow(parts_->window, SW_SHOW);
    ASSERT_TRUE(Activate()) << "the other window is not in front";
}

bool ForeignWindow::Activate() {
    SetForegroundWindow(parts_->window);
    return plat::test::PumpMessages(3000, [&] { return GetForegroundWindow() == parts_->window; });
}

// The foreground window takes the keys the user types.
::testing::AssertionResult ForeignWindow::HasTheKeyboard() {
    if (GetForegroundWindow() == parts_->window) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "another window is in front";
}

bool ForeignWindow::AboveMain() const { return Above(parts_->window, main_); }
bool ForeignWindow::BelowMain() const { return Above(main_, parts_->window); }

bool Stacked(HWND) { return true; }
bool ShownMinimised(HWND main) { return IsIconic(main) != FALSE; }
bool RestoredWindowsLeaveTheKeyboard() { return false; }

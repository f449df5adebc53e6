// The window system's side of the pop-up's tests, which each backend
// answers its own way: another program's window where the user is typing,
// in front of the main window, and which window lies above which.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/types.h"

class ForeignWindow {
public:
    explicit ForeignWindow(plat::HWND main);
    ~ForeignWindow();
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    // Opens it over the main window, in front and with the keyboard; a
    // fatal failure when it cannot.
    void Open();
    // Gives it the keyboard again, as the user does by clicking into it;
    // true once it is the active window.
    bool Activate();
    // Success when what the user types goes to it (as far as the backend
    // can type there: it is the active window, and keys typed land in it).
    ::testing::AssertionResult HasTheKeyboard();
    // Whether it lies above the main window, or the main window above it.
    bool AboveMain() const;
    bool BelowMain() const;

    struct Parts;

private:
    plat::HWND main_;
    std::unique_ptr<Parts> parts_;
};

// Whether the window system keeps a stacking order for the main window that
// a test can read (on Linux only with a window manager), once it is shown.
bool Stacked(plat::HWND main);
// Whether the main window is minimised on the screen: the toolkit may say
// so before the window manager has taken it off.
bool ShownMinimised(plat::HWND main);
// Whether a window restored from minimised leaves the keyboard where it
// was (under Wine it takes the foreground whatever it asks for).
bool RestoredWindowsLeaveTheKeyboard();

// The about box: what it shows and the ways to close it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/testing.h"
#include "platform/window.h"
#include "ui/about_box.h"
#include "ui/resource.h"

using namespace plat;

namespace {

const char* const FIRST_LINES = "Plaudo Win32 Version 1.0.01\n\n";

HWND OpenAboutBox() {
    HWND box = FindWindowA(nullptr, "Plaudo Info");
    return box && IsWindowVisible(box) ? box : nullptr;
}

int run = 0;  // which RunAboutBox the pending timers belong to

// Looks for the box every 10 ms while this run lasts; once it is up, reads
// its text into *text and acts on it.
void ActOnceItIsUp(int thisRun, const std::function<void(HWND)>& act, std::string* text) {
    test::RunLater(10, [thisRun, act, text] {
        if (thisRun != run) return;
        HWND box = OpenAboutBox();
        if (!box) return ActOnceItIsUp(thisRun, act, text);
        if (text) {
            char buffer[512] = {};
            GetDlgItemTextA(box, IDC_ABOUT_TEXT, buffer, sizeof buffer);
            *text = buffer;
        }
        act(box);
    });
}

// Runs the about box and, once it is up, acts on it; returns what the box
// ended with. The text it showed goes to *text.
INT_PTR RunAboutBox(const std::function<void(HWND)>& act, std::string* text = nullptr) {
    const int thisRun = ++run;
    ActOnceItIsUp(thisRun, act, text);
    // Closes the box should the action not have done it, so a failing test
    // does not hang.
    test::RunLater(5000, [thisRun] {
        if (HWND box = OpenAboutBox(); box && thisRun == run) EndDialog(box, -1);
    });
    INT_PTR result = ShowAboutBox();
    ++run;
    return result;
}

// A key pressed where the box's keyboard focus is; the box's loop serves it.
void Key(HWND box, UINT virtualKey) {
    HWND focus = GetFocus();
    test::PressKey(focus ? focus : box, virtualKey);
}

TEST(AboutBox, OkButtonAndEnterCloseItWithIdOk) {
    EXPECT_EQ(RunAboutBox([](HWND box) {
                  HWND ok = GetDlgItem(box, IDOK);
                  ASSERT_NE(ok, nullptr);
                  EXPECT_TRUE(test::ClickButton(ok));
              }),
              IDOK);
    EXPECT_EQ(RunAboutBox([](HWND box) { Key(box, VK_RETURN); }), IDOK);
}

TEST(AboutBox, EscAndTheCloseBoxCloseIt) {
    EXPECT_EQ(RunAboutBox([](HWND box) { Key(box, VK_ESCAPE); }), IDCANCEL);
    EXPECT_EQ(RunAboutBox([](HWND box) { test::ClickCloseBox(box); }), IDCANCEL);
}

TEST(AboutBox, ShowsTheSameNameAndVersionEveryTime) {
    std::string first, second;
    RunAboutBox([](HWND box) { Key(box, VK_RETURN); }, &first);
    RunAboutBox([](HWND box) { Key(box, VK_RETURN); }, &second);
    EXPECT_EQ(first.rfind(FIRST_LINES, 0), 0u) << first;
    EXPECT_GT(first.size(), std::string(FIRST_LINES).size());  // credit lines follow
    EXPECT_EQ(first, second);
}

}  // namespace

// Where the main window opens: the place and size of the last run's end,
// within the screens there are now; a copy started while another runs
// opens further down and to the right.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "app/startup.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// Reads the setting afresh on each call, so a test sees what the program has written to it since.
std::string Stored() {
    char text[SETTING_SIZE];
    ReadSetting("Fenster", text);
    return text;
}

// The structure is cleared and its length set first, because GetWindowPlacement requires the
// length. In the result, rcNormalPosition is the restored rectangle, even while the window is
// maximised.
WINDOWPLACEMENT PlaceOf(HWND window) {
    WINDOWPLACEMENT place;
    std::memset(&place, 0, sizeof place);
    place.length = sizeof place;
    EXPECT_TRUE(GetWindowPlacement(window, &place));
    return place;
}

// The work area leaves out the taskbar. A rectangle that touches no screen gets the primary
// screen's area.
RECT WorkArea(const RECT& rect) {
    MONITORINFO screen;
    std::memset(&screen, 0, sizeof screen);
    screen.cbSize = sizeof screen;
    EXPECT_TRUE(GetMonitorInfoA(MonitorFromRect(&rect, MONITOR_DEFAULTTOPRIMARY), &screen));
    return screen.rcWork;
}

// Within a pixel: a window manager may nudge a window as large as the
// screen.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left - 1 && inner.top >= outer.top - 1 && inner.right <= outer.right + 1 &&
           inner.bottom <= outer.bottom + 1;
}

// The form the setting has: left, top, width, height. A rectangle from 100,80 to 620,440 gives
// "100,80,520,360".
std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
           std::to_string(r.bottom - r.top);
}

class WindowPlace : public ::testing::Test {
protected:
    // Runs before each test body, so both flags are stored as false before Open creates a window.
    void SetUp() override {
        WriteSetting("ServerAktiv", FLAG_FALSE);
        WriteSetting("AutoConnect", FLAG_FALSE);
    }
    // Creates the main dialog modeless and without an owner, then pumps messages so that posted
    // work is done before the test looks at the place.
    HWND Open() {
        HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
        EXPECT_NE(window, nullptr);
        test::PumpMessages(100);
        return window;
    }
};

}  // namespace

TEST_F(WindowPlace, IsRestoredAndSavedAtTheEnd) {
    WriteSetting("Fenster", "100,80,520,360");
    HWND window = Open();
    EXPECT_EQ(Text(PlaceOf(window).rcNormalPosition), "100,80,520,360");
    EXPECT_TRUE(IsWindowVisible(window));

    SetWindowPos(window, nullptr, 150, 120, 560, 380, SWP_NOACTIVATE);
    test::PumpMessages(100);
    // Taken from the window rather than from the numbers asked for, as a window manager may adjust
    // them; the store must match what the window really has.
    const std::string moved = Text(PlaceOf(window).rcNormalPosition);
    SaveSettings();
    EXPECT_EQ(Stored(), moved);
    // Only left and top are compared with the request: "150,120," is eight characters.
    EXPECT_EQ(moved.substr(0, 8), "150,120,");
}

TEST_F(WindowPlace, WithoutAStoredPlaceTheFirstOneIsWritten) {
    HWND window = Open();
    EXPECT_EQ(Stored(), Text(PlaceOf(window).rcNormalPosition));
}

// A place no screen shows any more (a screen that is gone), or one larger
// than the screen: the window comes back inside the work area, the lost
// one in its middle.
struct Lost {
    const char* stored;
    bool centred;
};
// GoogleTest finds this by the argument's type and shows the stored text in place of the
// structure's raw bytes.
void PrintTo(const Lost& row, std::ostream* out) { *out << row.stored; }

class LostPlace : public WindowPlace, public ::testing::WithParamInterface<Lost> {};

TEST_P(LostPlace, ComesBackWithinTheScreensThereAre) {
    WriteSetting("Fenster", GetParam().stored);
    HWND window = Open();
    const RECT place = PlaceOf(window).rcNormalPosition;
    const RECT work = WorkArea(place);
    // WorkArea falls back to the primary screen, so this asks separately whether any screen shows
    // the window.
    EXPECT_NE(MonitorFromRect(&place, MONITOR_DEFAULTTONULL), nullptr);
    EXPECT_TRUE(Inside(place, work)) << Text(place) << " in " << Text(work);
    if (GetParam().centred) {
        // The sums are twice the centres, which avoids halving: a difference of 2 is one pixel off
        // centre. A width of 500 in a work area from 0 to 1920 gives 710 + 1210 = 1920.
        EXPECT_LE(std::abs((place.left + place.right) - (work.left + work.right)), 2) << Text(place);
        EXPECT_LE(std::abs((place.top + place.bottom) - (work.top + work.bottom)), 2) << Text(place);
        EXPECT_EQ(place.right - place.left, 500);
    }
}

// In order: far off to the right and above, off to the left, partly over the top left corner, and
// larger than the screen. Only the first two count as lost and must be centred.
INSTANTIATE_TEST_SUITE_P(Places, LostPlace,
                         ::testing::Values(Lost{"30000,-20000,500,300", true}, Lost{"-5000,40,500,300", true},
                                           Lost{"-100,-50,500,300", false}, Lost{"0,0,30000,20000", false}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST_F(WindowPlace, AMaximisedWindowOpensMaximised) {
    WriteSetting("Fenster", "100,80,520,360,max");
    HWND window = Open();
    const WINDOWPLACEMENT place = PlaceOf(window);
    EXPECT_EQ(place.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    // The restored rectangle must survive maximising, so that the window can return to it.
    EXPECT_EQ(Text(place.rcNormalPosition), "100,80,520,360");
    SaveSettings();
    EXPECT_EQ(Stored(), "100,80,520,360,max");
}

TEST_F(WindowPlace, AnotherCopyOpensOffsetFromTheFirst) {
    WriteSetting("Fenster", "100,80,520,360");
    HWND first = Open();
    HWND second = Open();
    HWND third = Open();
    EXPECT_EQ(Text(PlaceOf(first).rcNormalPosition), "100,80,520,360");
    // Each further copy moves 30 pixels right and down and keeps its size: 100 + 30 and 80 + 30
    // here, twice that for the third.
    EXPECT_EQ(Text(PlaceOf(second).rcNormalPosition), "130,110,520,360");
    EXPECT_EQ(Text(PlaceOf(third).rcNormalPosition), "160,140,520,360");
}

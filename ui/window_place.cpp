// The main window's place and size, "left,top,width,height" in screen
// pixels and ",max" when it was maximised, saved at exit and restored at
// the next start.
//
// Each running copy holds a named mutex of its own, the first of
// "PlaudoWin32.Fenster.0", ".1", ... that none holds yet; its number says
// how far it opens from the saved place, so that copies never open on top
// of one another. The system takes the mutex away when the copy ends, as
// it ends.
#include "ui/window_place.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/threads.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"

using namespace plat;

namespace {

constexpr LONG COPY_OFFSET = 30;  // pixels right and down for each copy already running
constexpr int MOST_COPIES = 16;
constexpr LONG LARGEST_COORDINATE = 1000000;
constexpr const char* MAXIMISED = "max";

// Reads a whole number and the comma after it (none after the last).
bool ReadNumber(const char*& text, LONG* value, bool last) {
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (end == text || number < -LARGEST_COORDINATE || number > LARGEST_COORDINATE) return false;
    if (!last && *end != ',') return false;
    *value = static_cast<LONG>(number);
    text = last ? end : end + 1;
    return true;
}

bool ParsePlace(const char* text, RECT* rect, bool* maximised) {
    LONG left, top, width, height;
    if (!ReadNumber(text, &left, false) || !ReadNumber(text, &top, false) || !ReadNumber(text, &width, false) ||
        !ReadNumber(text, &height, true) || width <= 0 || height <= 0)
        return false;
    if (*text == ',' && std::strcmp(text + 1, MAXIMISED) == 0)
        *maximised = true;
    else if (*text == '\0')
        *maximised = false;
    else
        return false;
    *rect = RECT{left, top, left + width, top + height};
    return true;
}

void WritePlace(const RECT& rect, bool maximised) {
    char text[SETTING_SIZE];
    std::snprintf(text, sizeof text, "%ld,%ld,%ld,%ld%s%s", static_cast<long>(rect.left), static_cast<long>(rect.top),
                  static_cast<long>(rect.right - rect.left), static_cast<long>(rect.bottom - rect.top),
                  maximised ? "," : "", maximised ? MAXIMISED : "");
    WriteSetting(WINDOW_SETTING.name, text);
}

// The names this process holds, open for the run.
HANDLE copyMarks[MOST_COPIES];

// How many copies ran before this one, by the first name none holds.
int TakeCopyNumber() {
    for (int number = 0; number < MOST_COPIES; ++number) {
        char name[64];
        std::snprintf(name, sizeof name, "PlaudoWin32.Fenster.%d", number);
        HANDLE mark = CreateMutexA(nullptr, FALSE, name);
        if (!mark) return 0;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            copyMarks[number] = mark;
            return number;
        }
        CloseHandle(mark);
    }
    return 0;
}

// Moves one coordinate by offset and into [low, high], the other way when
// the offset would leave it.
LONG Within(LONG start, LONG size, LONG low, LONG high, LONG offset) {
    LONG moved = start + offset;
    if (moved + size > high) moved = start - offset;
    return std::max(low, std::min(moved, high - size));
}

// Puts rect inside the work area of the screen that shows most of it, or,
// when no screen shows any of it, in the middle of the primary screen's;
// then offset down and to the right.
void FitOnScreens(RECT* rect, LONG offset) {
    HMONITOR monitor = MonitorFromRect(rect, MONITOR_DEFAULTTONULL);
    const bool lost = !monitor;
    if (lost) monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO screen;
    std::memset(&screen, 0, sizeof screen);
    screen.cbSize = sizeof screen;
    if (!monitor || !GetMonitorInfoA(monitor, &screen)) return;
    const RECT& work = screen.rcWork;
    const LONG width = std::min(rect->right - rect->left, work.right - work.left);
    const LONG height = std::min(rect->bottom - rect->top, work.bottom - work.top);
    LONG left = lost ? work.left + (work.right - work.left - width) / 2 : rect->left;
    LONG top = lost ? work.top + (work.bottom - work.top - height) / 2 : rect->top;
    left = Within(left, width, work.left, work.right, offset);
    top = Within(top, height, work.top, work.bottom, offset);
    *rect = RECT{left, top, left + width, top + height};
}

}  // namespace

void RestoreWindowPlace() {
    WINDOWPLACEMENT place;
    std::memset(&place, 0, sizeof place);
    place.length = sizeof place;
    if (!GetWindowPlacement(mainWindow, &place)) return;

    char text[SETTING_SIZE];
    ReadSetting(WINDOW_SETTING.name, text);
    bool maximised = false;
    RECT stored;
    const bool known = ParsePlace(text, &stored, &maximised);
    if (known) place.rcNormalPosition = stored;

    FitOnScreens(&place.rcNormalPosition, COPY_OFFSET * TakeCopyNumber());
    // Not shown yet: the window shows itself when its creation is done.
    place.showCmd = maximised ? SW_SHOWMAXIMIZED : SW_HIDE;
    SetWindowPlacement(mainWindow, &place);
    if (!known) WritePlace(place.rcNormalPosition, false);
}

void SaveWindowPlace() {
    WINDOWPLACEMENT place;
    std::memset(&place, 0, sizeof place);
    place.length = sizeof place;
    if (!GetWindowPlacement(mainWindow, &place)) return;
    WritePlace(place.rcNormalPosition, place.showCmd == SW_SHOWMAXIMIZED);
}

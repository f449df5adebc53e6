// MoveWindow with the observer a test may set.
#include <utility>

#include "platform/testing.h"
#include "platform/window.h"

namespace plat {
namespace {

std::function<void(HWND, int, int, int, int)> observer;  // UI thread

}  // namespace

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (observer) observer(window, x, y, width, height);
    return ::MoveWindow(window, x, y, width, height, repaint);
}

namespace test {

void SetMoveWindowObserver(std::function<void(HWND, int x, int y, int w, int h)> newObserver) {
    observer = std::move(newObserver);
}

}  // namespace test
}  // namespace plat

// Places the main window's controls on every size change and keeps the
// dragged window from getting smaller than the minimum.
#include "ui/layout.h"

#include <cstdint>

#include "platform/window.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// The client size the previous layout used; 0 before the first.
std::int32_t lastClientWidth = 0;
std::int32_t lastClientHeight = 0;

void Place(int id, int x, int y, int width, int height) {
    plat::MoveWindow(GetDlgItem(mainWindow, id), x, y, width, height, TRUE);
}

// Each group is moved in the direction of the change: bottom-up or right to
// left when the window grew, top-down or left to right when it shrank.
void PlaceRightColumn(int w, int h, bool topDown) {
    if (topDown) {
        Place(IDC_CLEAR, w - 80, 26, 75, 23);
        Place(IDC_SEND, w - 80, h - 55, 75, 23);
        Place(IDC_AUTOSEND, w - 80, h - 30, 75, 23);
    } else {
        Place(IDC_AUTOSEND, w - 80, h - 30, 75, 23);
        Place(IDC_SEND, w - 80, h - 55, 75, 23);
        Place(IDC_CLEAR, w - 80, 26, 75, 23);
    }
}

void PlaceTopRow(int w, bool leftToRight) {
    if (leftToRight) {
        Place(IDC_SERVER_LABEL, 5, 5, 40, 16);
        Place(IDC_SERVER, 50, 5, w - 212, 16);
        Place(IDC_PORT_LABEL, w - 157, 5, 27, 16);
        Place(IDC_PORT, w - 125, 5, 40, 16);
        Place(IDC_CONNECT, w - 80, 4, 75, 16);
    } else {
        Place(IDC_CONNECT, w - 80, 4, 75, 16);
        Place(IDC_PORT, w - 125, 5, 40, 16);
        Place(IDC_PORT_LABEL, w - 157, 5, 27, 16);
        Place(IDC_SERVER, 50, 5, w - 212, 16);
        Place(IDC_SERVER_LABEL, 5, 5, 40, 16);
    }
}

}  // namespace

// Sizes that come out negative for a tiny window are passed on as they are;
// the window service takes them as 0.
void LayoutMainWindow(unsigned width, unsigned height) {
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);

    Place(IDC_LOG, 5, 26, w - 90, h - 86);
    Place(IDC_INPUT, 5, h - 55, w - 90, 50);
    PlaceRightColumn(w, h, h < lastClientHeight);
    PlaceTopRow(w, w < lastClientWidth);

    lastClientWidth = w;
    lastClientHeight = h;
}

namespace {

// Rectangle arithmetic wraps like the 32-bit screen coordinates it stands for.
LONG Offset(LONG base, std::int64_t by) { return static_cast<LONG>(static_cast<std::uint32_t>(base + by)); }
std::int64_t Extent(LONG from, LONG to) { return static_cast<std::int64_t>(to) - from; }

}  // namespace

// Only the dragged edge moves; the top or bottom rule comes before the left
// or right one.
void EnforceMinimumSize(WPARAM edge, RECT* rect) {
    switch (edge) {
    case WMSZ_TOP:
    case WMSZ_TOPLEFT:
    case WMSZ_TOPRIGHT:
        if (Extent(rect->top, rect->bottom) < MIN_WINDOW_HEIGHT) rect->top = Offset(rect->bottom, -MIN_WINDOW_HEIGHT);
        break;
    case WMSZ_BOTTOM:
    case WMSZ_BOTTOMLEFT:
    case WMSZ_BOTTOMRIGHT:
        if (Extent(rect->top, rect->bottom) < MIN_WINDOW_HEIGHT) rect->bottom = Offset(rect->top, MIN_WINDOW_HEIGHT);
        break;
    }
    switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_TOPLEFT:
    case WMSZ_BOTTOMLEFT:
        if (Extent(rect->left, rect->right) < MIN_WINDOW_WIDTH) rect->left = Offset(rect->right, -MIN_WINDOW_WIDTH);
        break;
    case WMSZ_RIGHT:
    case WMSZ_TOPRIGHT:
    case WMSZ_BOTTOMRIGHT:
        if (Extent(rect->left, rect->right) < MIN_WINDOW_WIDTH) rect->right = Offset(rect->left, MIN_WINDOW_WIDTH);
        break;
    }
}

// Where windows are and what they show beside their controls: captions,
// the place of a top-level window, the screens and their work areas, a
// scroll bar's state, drawing, and the mouse pointer's shape.
//
// A window placement's rectangle starts where the window's frame starts
// and is as large as the window inside its frame: the frame the window
// manager adds is not known before a window is first shown, and a place
// saved and restored this way neither grows nor moves.
#include <QAbstractScrollArea>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/qt/backend.h"
#include "platform/qt/window_internal.h"

namespace plat {
using namespace qt;

// A pointer shape of the system's.
struct CursorObject {
    Qt::CursorShape shape;
};

namespace {

// Qt's right() and bottom() name the last pixel inside, while a RECT's right and bottom lie one
// past it, so the edges come from the width and height. A QRect at 10,20 of size 100x50 becomes
// {10, 20, 110, 70}, and QRectOf turns that back into the same QRect.
RECT RectOf(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

QRect QRectOf(const RECT& r) {
    return QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                 static_cast<int>(r.bottom - r.top));
}

// A monitor handle is the QScreen pointer itself. It is only compared with the screens present
// now, so the handle of a screen since removed gives null and is not dereferenced.
QScreen* ScreenOf(HMONITOR monitor) {
    for (QScreen* screen : QGuiApplication::screens())
        if (reinterpret_cast<HMONITOR>(screen) == monitor) return screen;
    return nullptr;
}

// Zero when the point is inside the area. For an area 1920x1080 at 0,0 and the point 2000,500, the
// last column is 1919, so dx is 81, dy is 0 and the result is 6561.
long long DistanceSquared(const QRect& area, const QPoint& point) {
    long long dx = point.x() < area.left() ? area.left() - point.x() : point.x() > area.right() ? point.x() - area.right() : 0;
    long long dy = point.y() < area.top() ? area.top() - point.y() : point.y() > area.bottom() ? point.y() - area.bottom() : 0;
    return dx * dx + dy * dy;
}

// Answers for a place that is on no screen. Nearness is measured from the rectangle's centre, and
// of equally near screens the first listed wins; flags other than the two tested give null.
HMONITOR Fallback(const QRect& rect, DWORD flags) {
    if (flags == MONITOR_DEFAULTTOPRIMARY) return reinterpret_cast<HMONITOR>(QGuiApplication::primaryScreen());
    if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
    QScreen* nearest = nullptr;
    long long best = LLONG_MAX;
    for (QScreen* screen : QGuiApplication::screens()) {
        long long distance = DistanceSquared(screen->geometry(), rect.center());
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    return reinterpret_cast<HMONITOR>(nearest);
}

CursorObject arrowPointer{Qt::ArrowCursor};
CursorObject waitPointer{Qt::WaitCursor};
HCURSOR currentPointer = &arrowPointer;
// True while this file has an override cursor set in Qt. SetCursor keeps it to one entry, so a
// single restore removes it.
bool pointerOverridden = false;

// The place of a window shown normally, or the one it had last.
QRect NormalPlace(WindowObject* object) {
    QWidget* widget = object->widget;
    // The position is the frame's and the size is that of the inside, the same pair
    // SetWindowPlacement hands to move and resize.
    if (!widget->isMinimized() && !widget->isMaximized())
        return QRect(widget->frameGeometry().topLeft(), widget->geometry().size());
    // Minimized or maximized, the widget's current geometry is not its normal place, so the noted
    // one is used, and Qt's own record only when none was noted.
    if (object->hasNormalPlace) return object->normalPlace;
    return widget->normalGeometry();
}

}  // namespace

void qt::NoteNormalPlace(WindowObject* dialog) {
    QWidget* widget = dialog->widget;
    // In these states the geometry says nothing about the normal place, so the one noted earlier
    // is kept.
    if (!widget || !widget->isVisible() || widget->isMinimized() || widget->isMaximized()) return;
    dialog->normalPlace = NormalPlace(dialog);
    dialog->hasNormalPlace = true;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    WindowObject* object = Live(window);
    if (!object) return FALSE;
    SetControlText(object, text);
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    WindowObject* object = Live(window);
    if (!text || maxCount <= 0) return 0;
    // Emptied before the handle is checked, so a caller with a stale handle still reads a
    // terminated string.
    text[0] = '\0';
    if (!object) return 0;
    QByteArray bytes = ControlText(object);
    // One byte is kept for the terminator: with maxCount 5 and a text of 8 bytes, 4 are copied and
    // 4 is returned.
    int length = static_cast<int>(std::min<qsizetype>(bytes.size(), maxCount - 1));
    std::memcpy(text, bytes.constData(), static_cast<std::size_t>(length));
    text[length] = '\0';
    return length;
}

BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info) {
    WindowObject* object = Live(window);
    auto* area = object ? qobject_cast<QAbstractScrollArea*>(object->widget.data()) : nullptr;
    if (!area || !info || bar != SB_VERT) return FALSE;
    QScrollBar* scroll = area->verticalScrollBar();
    if (info->fMask & SIF_RANGE) {
        info->nMin = scroll->minimum();
        // Qt's maximum is the last position the bar can reach, while nMax counts the last page
        // too. With a maximum of 90 and a page step of 10, nMax is 99, and 99 - 10 + 1 gives 90
        // again.
        info->nMax = scroll->maximum() + scroll->pageStep() - 1;
    }
    if (info->fMask & SIF_PAGE) info->nPage = static_cast<UINT>(scroll->pageStep());
    if (info->fMask & SIF_POS) info->nPos = scroll->value();
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    WindowObject* object = Live(window);
    if (!object) return FALSE;
    QWidget* target = object->widget;
    // A scroll area draws its contents in its viewport, so updating the area itself would not
    // repaint them.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
    if (rect)
        target->update(QRectOf(*rect));
    else
        target->update();
    return TRUE;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    WindowObject* object = Live(window);
    if (!object || index != DWLP_MSGRESULT || object->kind != WindowKind::Dialog) return 0;
    LONG_PTR previous = object->messageResult;
    object->messageResult = value;
    return previous;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    WindowObject* object = Live(window);
    if (!object || !placement || !object->widget->isWindow()) return FALSE;
    QWidget* widget = object->widget;
    placement->flags = 0;
    // Visibility is tested first, so a hidden window reports SW_HIDE even if it is also minimized
    // or maximized.
    placement->showCmd = !widget->isVisible()     ? SW_HIDE
                         : widget->isMinimized() ? SW_SHOWMINIMIZED
                         : widget->isMaximized() ? SW_SHOWMAXIMIZED
                                                 : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = RectOf(NormalPlace(object));
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    WindowObject* object = Live(window);
    if (!object || !placement || !object->widget->isWindow()) return FALSE;
    QWidget* widget = object->widget;
    const QRect normal = QRectOf(placement->rcNormalPosition);
    // Brought back to normal first, so that the move and resize below act on the normal place.
    // This can show a hidden window; the switch settles what is finally shown.
    if (widget->isMaximized() || widget->isMinimized()) widget->showNormal();
    widget->move(normal.topLeft());
    widget->resize(normal.size());
    // Noted here because NoteNormalPlace skips hidden, minimized and maximized windows, and the
    // switch may leave the window in such a state.
    object->normalPlace = normal;
    object->hasNormalPlace = true;
    switch (placement->showCmd) {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_SHOWMINIMIZED:
        widget->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        widget->showMaximized();
        break;
    default:
        widget->show();
        break;
    }
    return TRUE;
}

// Picks the screen sharing the largest area with the rectangle; on a tie the first listed stays.
// With two 1920-wide screens side by side, a rectangle from x 1820 to 2120 has 100 columns on the
// first and 200 on the second, so the second wins. An empty rectangle overlaps nothing and goes to
// Fallback.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
    if (!rect || !qApp) return nullptr;
    const QRect wanted = QRectOf(*rect);
    QScreen* best = nullptr;
    long long bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        QRect common = screen->geometry().intersected(wanted);
        long long area = common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best ? reinterpret_cast<HMONITOR>(best) : Fallback(wanted, flags);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
    if (!qApp) return nullptr;
    const QPoint wanted(static_cast<int>(point.x), static_cast<int>(point.y));
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().contains(wanted)) return reinterpret_cast<HMONITOR>(screen);
    // A rectangle of one pixel has the point itself as its centre, which is what Fallback measures
    // from.
    return Fallback(QRect(wanted, QSize(1, 1)), flags);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    QScreen* screen = ScreenOf(monitor);
    if (!screen || !info) return FALSE;
    info->rcMonitor = RectOf(screen->geometry());
    info->rcWork = RectOf(screen->availableGeometry());
    info->dwFlags = screen == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
    if (instance) return nullptr;
    if (name == IDC_ARROW) return &arrowPointer;
    if (name == IDC_WAIT) return &waitPointer;
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = currentPointer;
    // Qt's cursor calls belong on the UI thread and need the application object; otherwise nothing
    // changes and the current pointer is returned.
    if (!qApp || !IsUiThread()) return previous;
    currentPointer = cursor;
    // The arrow means no override at all, so each widget shows its own cursor again.
    if (cursor == &arrowPointer) {
        if (pointerOverridden) QGuiApplication::restoreOverrideCursor();
        pointerOverridden = false;
        return previous;
    }
    // A null cursor hides the pointer.
    const Qt::CursorShape shape = cursor ? cursor->shape : Qt::BlankCursor;
    // Changing the existing override instead of adding another keeps Qt's stack from growing:
    // wait, then null, then arrow is one set, one change and one restore.
    if (pointerOverridden)
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
    pointerOverridden = true;
    return previous;
}

HCURSOR GetCursor() { return currentPointer; }

}  // namespace plat

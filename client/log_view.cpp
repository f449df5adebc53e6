// The message log's view while text is added: kept where the user reads,
// or at the end when the user is there.
#include "client/log_view.h"

#include <cstring>

#include "platform/window.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

constexpr UINT NEW_LINES_CHECK_MS = 300;
constexpr int CAPTION_SIZE = 256;
constexpr const char* WAITING_BELOW = " \x96 neue Nachrichten unten";

bool newTextBelow = false;
char caption[CAPTION_SIZE];  // the window's own, while the hint is shown

LRESULT LogMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageA(mainWindow, IDC_LOG, message, wParam, lParam);
}

// The last page of the log is in view (or all of it).
bool AtEnd() {
    SCROLLINFO bar;
    std::memset(&bar, 0, sizeof bar);
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (!GetScrollInfo(GetDlgItem(mainWindow, IDC_LOG), SB_VERT, &bar)) return true;
    return bar.nPage == 0 || bar.nPos + static_cast<int>(bar.nPage) > bar.nMax;
}

void ShowNewTextBelow() {
    if (newTextBelow) return;
    if (!SetTimer(mainWindow, IDT_NEW_LINES, NEW_LINES_CHECK_MS, nullptr)) return;
    newTextBelow = true;
    GetWindowTextA(mainWindow, caption, CAPTION_SIZE);
    char shown[CAPTION_SIZE + 32];
    std::strcpy(shown, caption);
    std::strcat(shown, WAITING_BELOW);
    SetWindowTextA(mainWindow, shown);
}

DWORD Shifted(DWORD offset, int cut) { return offset >= static_cast<DWORD>(cut) ? offset - cut : 0; }

}  // namespace

LogView ViewOfLog() {
    LogView view;
    view.selectionStart = view.selectionEnd = 0;
    LogMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&view.selectionStart), reinterpret_cast<LPARAM>(&view.selectionEnd));
    view.atEnd = AtEnd();
    view.firstVisible = LogMessage(EM_LINEINDEX, static_cast<WPARAM>(LogMessage(EM_GETFIRSTVISIBLELINE, 0, 0)), 0);
    return view;
}

void RestoreLogView(const LogView& view, int cut) {
    const bool selected = view.selectionStart != view.selectionEnd;
    if (view.atEnd) {
        // A selection stays; the caret is at the end otherwise.
        if (selected) LogMessage(EM_SETSEL, Shifted(view.selectionStart, cut), Shifted(view.selectionEnd, cut));
        // Down by as many lines as there are: the end, however far.
        LogMessage(EM_LINESCROLL, 0, LogMessage(EM_GETLINECOUNT, 0, 0));
        return;
    }
    LogMessage(EM_SETSEL, Shifted(view.selectionStart, cut), Shifted(view.selectionEnd, cut));
    // The line the user read at the top is at the top again (the selection
    // may have scrolled the view): what left above it is gone, what came
    // is below.
    LRESULT first = view.firstVisible >= cut ? view.firstVisible - cut : 0;
    LRESULT line = LogMessage(EM_LINEFROMCHAR, static_cast<WPARAM>(first), 0);
    LRESULT shown = LogMessage(EM_GETFIRSTVISIBLELINE, 0, 0);
    if (line != shown) LogMessage(EM_LINESCROLL, 0, line - shown);
    ShowNewTextBelow();
}

void ForgetNewTextBelow() {
    if (!newTextBelow) return;
    newTextBelow = false;
    KillTimer(mainWindow, IDT_NEW_LINES);
    SetWindowTextA(mainWindow, caption);
}

void NoteNewLinesTimer() {
    if (newTextBelow && AtEnd()) ForgetNewTextBelow();
}

// Where the user reads in the message log. At its end, new text scrolls
// into view as it comes; scrolled up, the view and the selection stay where
// they are while text is added below (and old lines leave at the top), and
// the window's caption says that new text waits below until the view is
// back at the end.
#pragma once

#include "platform/types.h"

// The log's view and selection before text is added.
struct LogView {
    plat::DWORD selectionStart;
    plat::DWORD selectionEnd;
    bool atEnd;
    plat::LRESULT firstVisible;  // the first character of the first line in view
};

LogView ViewOfLog();
// After text has been added at the end and cut characters dropped from the
// top: the view and selection as before, or the end in view.
void RestoreLogView(const LogView& view, int cut);

// The log has been cleared: nothing waits below.
void ForgetNewTextBelow();

// WM_TIMER IDT_NEW_LINES: while new text waits below, looks whether the user
// has come back to the end.
void NoteNewLinesTimer();

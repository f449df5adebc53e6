// The chat program's side of the relay's failures: the relay thread hands
// each report to a short queue and goes on serving; the main window shows
// the waiting reports one after the other.
#pragma once

// Reports and lines that may wait at once; further ones are dropped until
// the window has taken some. A report already waiting is not queued again.
inline constexpr int RELAY_REPORT_BOUND = 16;

// On the UI thread, when the main window gets WM_RELAY_REPORT: shows every
// waiting report as a box of its own, the next once the last is closed, and
// writes the waiting lines of repeats to standard error. A call made while
// one of these boxes is open (from the box's own loop) returns at once; the
// open call shows what arrived meanwhile. Once the program is ending
// (programEnding), a box that is open stays until it is closed, but no
// further report is shown; the lines are still written.
void ShowRelayReports();

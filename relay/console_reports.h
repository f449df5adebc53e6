// The console relay's reports: one line each on standard error, so that a
// terminal, a log file or the journal keeps them. Each line starts with its
// level:
//   Info: listening on ADDRESS:PORT   once per listening address (0.0.0.0: every interface)
//   Info: TEXT                        the settings read again
//   Error: TEXT                       each failure, the text as the chat program's box shows it
//   Refused: ADDRESS (REASON)         each connection turned away: not allowed, too many
//                                     from this address, full
//   Warning: N log lines dropped      standard error took no more lines for a while
//   Repeated: TEXT (N more times within a minute)
//                                     an error that came again within a minute of its line
//   Notice: TEXT                      each notice the clients were sent, when shown
// Line breaks inside a text become blanks, so every report stays one line.
// When standard error is the journal's, each line starts with its syslog
// priority instead: <3> errors and their repeats, <4> refusals and warnings,
// <6> the rest.
//
// The relay never waits for standard error: lines go into a bounded buffer
// that a thread of their own writes out. What does not fit is dropped and
// counted; a warning that says how many comes before the next line that
// fits, or once the buffer has been written out, whichever is first.
// Writes that fail (a reader that has gone, no standard error at all) are
// ignored.
#pragma once

#include "platform/sockets.h"
#include "platform/types.h"

// Starts the thread that writes the lines; until then, and when it cannot
// start, each line is written at once.
void StartReports();

// Waits until the lines so far are written, at most ms.
void FlushReports(plat::DWORD ms);

// Whether the notices are written (off until asked for). The failures go
// through ReportRelayError (server/relay_events.h), also those of the
// console relay's own start.
void ShowNotices(bool shown);

// A connection turned away, and why.
void ReportRefusal(const plat::sockaddr_in& peer, const char* reason);

// An error of the console relay's own (its settings), and information.
void ReportConsoleError(const char* text);
void ReportInfo(const char* text);

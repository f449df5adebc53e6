// The console relay's reports: one line each on standard error, so that a
// terminal, a log file or the journal keeps them. Each line starts with its
// level:
//   Info: listening on ADDRESS:PORT   once the relay listens (0.0.0.0: every interface)
//   Error: TEXT                       each failure, the text as the chat program's box shows it
//   Notice: TEXT                      each notice the clients were sent, when shown
// Line breaks inside a text become blanks, so every report stays one line.
#pragma once

// Whether the notices are written (off until asked for). The failures go
// through ReportRelayError (server/relay_events.h), also those of the
// console relay's own start.
void ShowNotices(bool shown);


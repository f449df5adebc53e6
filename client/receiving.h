// Receiving texts into the message log.
#pragma once

// The log's length plus one (0 when empty): the room a read of the whole
// log needs, its terminator included, kept by counting what is appended.
extern int logLength;
extern bool popUpEnabled;  // bring the window forward on new text
// Every text in the log begins with the local time it arrived, "[HH:MM] ";
// the text itself is unchanged.
extern bool timeStampsEnabled;

// The log keeps the newest lines, at most this many and at most this many
// characters; older lines are dropped from its top. More than a day of
// chat, and a bound on the memory any peer can make it take.
inline constexpr int MAX_LOG_LINES = 200000;
inline constexpr int MAX_LOG_LENGTH = 16 * 1024 * 1024;

// One receive (a read notification): its texts into the log; the end of
// the connection, orderly or failed, is reported and closes it.
void ReceiveMessage();
// The connection's close notification (FD_CLOSE) with its error code (0:
// an orderly end): what is still unread goes into the log, then the end is
// taken as ReceiveMessage takes it.
void ReceiveUntilClosed(int error);
void ClearMessageLog();

// Drops the start of a text whose end has not arrived; run when the
// connection ends.
void DiscardHeldText();

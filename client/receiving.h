// Receiving texts into the message log.
#pragma once

extern int logLength;     // the log's length plus one; 0 when empty
extern int popUpEnabled;  // exactly 1: bring the window forward on new text

void ReceiveMessage();
void ClearMessageLog();

// Drops the start of a text whose end has not arrived; run when the
// connection ends.
void DiscardHeldText();

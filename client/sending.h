// Sending the input box's text, by command or automatically on a line break.
#pragma once

#include "app/program.h"

// What the non-blocking client socket has not yet taken waits, in order,
// for the socket to take more. More than this waiting counts as a failed
// send.
inline constexpr int MAX_PENDING_OUTPUT = 1024 * 1024;

// The most characters the user can type into the input box.
inline constexpr int INPUT_TYPING_LIMIT = 32767;

// The name in front of every sent text, as the setting "Name" holds it
// (at most 255 characters); empty or blanks only: the login name.
extern char chatName[USER_NAME_SIZE];
// The name texts go out with: chatName, or the login name.
const char* SenderName();

void SendInput();
void CheckAutoSend();
// Enter in the input box: with AutoSenden ticked and no room left in the
// box for the line break, the box takes no break and so would never send;
// its text is sent at once. TRUE when it was.
bool SendOnEnterIntoAFullBox();

// Sends what is waiting, as far as the socket takes it; run when the socket
// reports that it can take more (FD_WRITE).
void SendPendingOutput();
// Drops what is waiting; run when the connection ends.
void DiscardPendingOutput();

// Before the connection is closed: serves the window until what is waiting
// has gone out, for at most SEND_BEFORE_CLOSE_TIME_LIMIT_MS. False when
// some of it is still waiting then (the last socket error: timed out).
bool SendPendingOutputBeforeClose();
// The socket has taken only the first part of a text: the peer would get a
// cut text if the connection ended in order now.
bool PartOfATextSent();

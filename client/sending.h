// Sending the input box's text, by command or automatically on a line break.
#pragma once

void SendInput();
void CheckAutoSend();

// Sends what the socket could not take earlier; runs when the client socket
// can take more (its write notification).
void SendPendingOutput();

// Sending the input box's text, by command or automatically on a line break.
#pragma once

void SendInput();
void CheckAutoSend();

// The chat program's relay thread run by a test in its own process: a box
// recorder behind a stand-in for the main window, which shows the relay's
// reports as the main window does, the relay's start and stop, and a stall
// of its pass.
#pragma once

#include "support/relay_client.h"  // before the system headers

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace relaytest {

// Every box asked for goes here. The relay's reports become boxes when the
// UI thread (the test's main thread) serves its messages: Boxes and
// WaitForBoxes do. While holding is on, the caller of a box waits inside it
// (at most a few seconds) until Release, as a user who lets a box stand.
// InstallRecorder also makes mainWindow a stand-in window that shows the
// relay's reports as the main window does.
void InstallRecorder();
std::vector<plat::test::MessageBoxCall> Boxes();
bool WaitForBoxes(std::size_t count, int ms = 3000);
// Success when no box was asked for; else the boxes' texts.
::testing::AssertionResult NoBoxes();
void Hold();
bool WaitUntilHeld(int ms = 3000);  // a caller is waiting inside a box
void Release();
int BoxesOpenAtOnce();  // the most boxes that were ever open at the same time

// Stops the relay's pass right after its next receive from slot (and what
// that receive relays), until ReleaseStall, as a pass that is slow there.
void StallAfterReceive(int slot);
bool WaitUntilStalled(int ms = 3000);
void ReleaseStall();

// What ReportError shows for a message and a socket error code.
std::string ReportText(const char* message, int code);
// The same on one line, each run of line breaks one blank, as a log writes
// it.
std::string ReportLine(const char* message, int code);
// The count a line of repeats gives ("... (N more times within a minute)")
// for the report of message and code in text; 0 when there is none.
int RepeatsIn(const std::string& text, const char* message, int code);

// Starts the relay with "ServerPort" set to portText; returns the port it
// listens on (0 when it does not listen).
int StartRelay(const char* portText = "0");
// Asks a running relay to stop and waits until its thread has ended.
bool StopRelay();

// Standard error goes into a file while this lives.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    std::string Text() const;  // what was written so far

private:
    struct Saved;
    Saved* saved_;
};

}  // namespace relaytest

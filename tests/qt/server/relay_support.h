// Helpers for the relay server tests: a box recorder behind a stand-in for
// the main window, which shows the relay's reports, and plain POSIX
// clients on 127.0.0.1.
#pragma once

#include "platform/sockets.h"  // before the system headers: the C library defines some of its names as macros
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <thread>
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

// Polls cond every few milliseconds for at most ms.
bool WaitUntil(const std::function<bool()>& cond, int ms = 3000);

// What ReportError shows for a message and a socket error code.
std::string ReportText(const char* message, int code);

// Starts the relay with "ServerPort" set to portText; returns the port it
// listens on (0 when it does not listen).
int StartRelay(const char* portText = "0");
// Asks a running relay to stop and waits until its thread has ended.
bool StopRelay();

struct Client {
    int fd = -1;
    std::string pending;  // received bytes not yet taken as texts
};

// A connected socket, or -1. A receive buffer size other than 0 is set
// before the connect (a small one makes a client that stops reading fill
// up soon).
int ConnectTo(int port, int receiveBuffer = 0);
// A socket connected to host:port from the local address source (dotted
// IPv4 addresses), or -1.
int ConnectFrom(const char* source, const char* host, int port);
// The next NUL-terminated text, without its terminator; nothing when the
// connection ends or no text is complete within ms.
std::optional<std::string> ReadText(Client& client, int ms = 3000);
// True when the connection ends (end of stream or reset) within ms, with
// no bytes before the end.
bool ReadsEnd(Client& client, int ms = 3000);
// True when nothing arrives within ms.
bool StaysQuiet(Client& client, int ms);
bool SendBytes(int fd, const std::string& bytes, int flags = 0);
// Closes the connection with a reset instead of an orderly end.
void Reset(int fd);
// The relay's own socket for a client's connection (same process), or -1.
int ServerSideOf(int clientFd);
// Waits at most ms until the relay has taken everything the client sent:
// the peer has acknowledged it all (so it reached the relay's socket) and
// none of it is left there unread.
bool WaitUntilRelayHasRead(int clientFd, int ms = 3000);
// Gives the relay's socket for a client's connection a send buffer of that
// size (same process).
bool SetServerSendBuffer(int clientFd, int bytes);
// The relay's listening socket on port (same process), or -1.
int ListenerOn(int port);

// A client that reads on a thread of its own, at about bytesPerSecond (0:
// as fast as it can), until its connection ends; then it closes it, as a
// client does at the end of the stream. It keeps every text.
class PacedReader {
public:
    PacedReader(int fd, long bytesPerSecond);
    ~PacedReader();  // closes the connection if it is still open
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    // Waits at most ms until count texts starting with prefix have come.
    bool WaitFor(const std::string& prefix, std::size_t count, int ms);
    // Waits at most ms until the connection has ended.
    bool WaitForEnd(int ms);

    struct Result {
        std::vector<std::string> texts;  // in the order they came
        std::string rest;                // bytes after the last whole text
        bool ended = false;              // the connection has ended
        bool reset = false;              // with a reset, not with the end of the stream
    };
    Result Now();

private:
    void Run();
    struct State;
    State* state_;
};

// Standard error goes into a file while this lives.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    std::string Text() const;  // what was written so far

private:
    int saved_ = -1;
    std::string path_;
};

// The count a line of repeats gives ("... (N more times within a minute)")
// for the report of message and code in text; 0 when there is none.
int RepeatsIn(const std::string& text, const char* message, int code);

inline const std::string ARRIVED = "Verbindung von 127.0.0.1 erhalten.";
inline const std::string CLOSED = "Verbindung von 127.0.0.1 geschlossen.";
inline const std::string FAILED = "Verbindung von 127.0.0.1 produzierte Fehler.";
inline const std::string STOPPING = "Server wird beendet.";
inline const std::string TOO_MANY = "Sorry, Zu viele Verbindungen auf diesem Plaudo-Server!";

}  // namespace relaytest

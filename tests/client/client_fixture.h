// The real main window with its dialog procedure, a peer server socket on
// 127.0.0.1 that the test drives by hand, and the message box recorder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "peer_server.h"
#include "platform/testing.h"
#include "platform/types.h"
#include "support/program_fixture.h"

// The window's state as the user sees it.
struct ControlSnapshot {
    std::string server, port, connectCaption, input, log;
    std::vector<bool> enabled;  // in the order of kAllControls
    plat::LRESULT autoSendCheck;
    bool operator==(const ControlSnapshot&) const = default;
};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the main window; AutoSenden ticked or not at start.
    void OpenWindow(bool autoSend);

    // Serves messages as the program's main loop does, accelerators
    // included, until done() or ms.
    bool Pump(int ms, const std::function<bool()>& done = {});
    // Pumps until the peer has received at least count bytes.
    bool PumpUntilReceived(std::size_t count, int ms = 5000);
    // Pumps until the log holds text.
    bool PumpUntilLog(const std::string& text, int ms = 5000);

    // Connects through the Verbinden button to server.
    void ConnectToPeer();
    // Connects to a fresh peer with small socket buffers on both ends, so
    // that the client's socket soon takes no more while the peer does not read.
    void ConnectThroughSmallBuffers();
    // Starts the program's own relay thread on a free port and connects to
    // it through the Verbinden button.
    void ConnectToOwnRelay();
    void Command(int id);
    // Runs the command and expects it to wait until the bound: not less, and
    // not much more.
    void ExpectCommandWaitsForTheBound(int id, unsigned limitMs);

    plat::HWND Item(int id);
    std::string Text(int id);
    void SetText(int id, const std::string& text);
    bool Enabled(int id);
    bool HasFocus(int id);
    ControlSnapshot Snapshot();

    // Input into a control as the user gives it (the control takes the
    // focus), then a short serve: Windows-1252 text typed, a key pressed with
    // MOD_SHIFT, MOD_CONTROL, MOD_ALT, a mouse click.
    void Type(int id, const std::string& text);
    void Key(int id, plat::UINT virtualKey, plat::UINT modifiers = 0);
    void Click(int id);

    std::string ExpectedReport(const char* message, int code);

    plat::HWND window = nullptr;
    plat::HACCEL accelerators = nullptr;
    PeerServer server;
    BoxRecorder boxes;
};

extern const int kAllControls[10];

// A text of length bytes in lines of 100 (CR LF included): an edit box lays
// one long line out slowly (seconds under Wine).
inline std::string InLines(std::size_t length, char fill) {
    std::string text;
    while (text.size() + 100 < length) text += std::string(98, fill) + "\r\n";
    return text + std::string(length - text.size(), fill);
}

// A text as the wire carries it: with its NUL.
inline std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// A time stamp of the log, "[HH:MM] ", at position at of text.
inline bool StampAt(const std::string& text, std::size_t at) {
    auto digit = [&](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    return text.compare(at, 1, "[") == 0 && digit(at + 1) && digit(at + 2) && text.compare(at + 3, 1, ":") == 0 &&
           digit(at + 4) && digit(at + 5) && text.compare(at + 6, 2, "] ") == 0;
}

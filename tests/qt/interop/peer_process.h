// A copy of the program for the tests between the Linux and the Windows
// build (tests/interop/peer) as a process: the test writes its commands to
// the copy's standard input and follows what it reports. The Windows copy
// is the cross build's interop_peer.exe (in PLAUDO_WINDOWS_BUILD) under
// Wine, in the Wine session that tools/test-windows.sh makes.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

namespace interop {

std::string Hex(const std::string& bytes);

class PeerProcess {
public:
    PeerProcess(const std::string& name, bool windows) : name(name), windows(windows) {}
    ~PeerProcess();

    // Starts the copy in role ("host", "join" or "find") with the relay's
    // port. With inside, a program that runs its arguments elsewhere (a
    // side of tests/support/netns_pair.sh), the copy runs there. False when
    // it could not be started.
    bool Start(const std::string& role, int port, const QString& inside = {});

    void Command(const std::string& line);
    void Send(const std::string& text) { Command("send " + Hex(text)); }

    // Takes in what the copy has reported, waiting up to ms for it.
    void Poll(int ms);
    bool Running() const { return process.state() != QProcess::NotRunning; }

    // Quits it as the menu's Beenden does; its exit code, or -1000 when it
    // did not end in time, -2000 when it crashed.
    int Quit();

    // What the copy said on its error output, for a failure's message.
    std::string Errors() { return process.readAllStandardError().toStdString(); }

    static QString WindowsPeer();

    const std::string name;
    std::string log;                   // the message log as last reported
    std::vector<std::string> boxes;    // every message box
    std::vector<std::string> listed;   // the search dialog's list as last reported
    int listsReported = 0;             // reports of that list, the first on the dialog's opening
    int searchesClosed = 0;            // search dialogs that have closed

private:
    void Read();

    const bool windows;
    QTemporaryDir settings;
    QProcess process;
};

// Serves the copies' reports until done() or the time (ms) is up, or one of
// them has ended.
bool WaitFor(const std::vector<PeerProcess*>& peers, int ms, const std::function<bool()>& done);

// Cases with a Linux and a Windows copy, parameterised by which of them
// hosts the relay (true: the Windows copy). They are skipped where the
// Windows copy cannot run (no cross build, no Wine session), unless
// PLAUDO_INTEROP_REQUIRED is set: then they fail.
class BothBuilds : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override;
};

}  // namespace interop

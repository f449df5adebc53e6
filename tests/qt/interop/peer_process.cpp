/*
 * Runs a chat copy as a child process and talks to it over its standard streams. Start launches
 * it, natively or under Wine, with role and port in environment variables; commands then go in as
 * lines, and reports come back as a kind followed by hex bytes. Poll and Quit pass these reports
 * to Read, which stores them in the fields that tests compare. Nothing arrives in the background,
 * so a condition on those fields can only come true while WaitFor, Poll or Quit runs.
 */
#include "peer_process.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <cstdlib>

namespace interop {

namespace {
constexpr int START_MS = 20000;
}

std::string Hex(const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex().toStdString(); }

PeerProcess::~PeerProcess() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool PeerProcess::Start(const std::string& role, int port, const QString& inside) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PLAUDO_PEER_ROLE", QString::fromStdString(role));
    env.insert("PLAUDO_PEER_PORT", QString::number(port));
    QStringList command;
    if (windows) {
        // Inside a side the copy needs a wineserver there (tools/wine-netns.sh).
        command = {inside.isEmpty() ? PLAUDO_WINE_RUN : PLAUDO_WINE_NETNS, WindowsPeer()};
    } else {
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", settings.path());
        command = {LINUX_PEER};
    }
    // With a wrapper in front, the wrapper becomes the program and the peer's path its first
    // argument.
    if (!inside.isEmpty()) command.prepend(inside);
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    return process.waitForStarted(START_MS);
}

void PeerProcess::Command(const std::string& line) {
    process.write(QByteArray::fromStdString(line + "\n"));
    process.waitForBytesWritten(START_MS);  // without an event loop nothing else writes it
}

void PeerProcess::Poll(int ms) {
    process.waitForReadyRead(ms);
    Read();
}

// Returns the peer's own exit code, -1000 when it does not end in time, or -2000 when it crashed.
int PeerProcess::Quit() {
    process.write("quit\n");
    process.closeWriteChannel();
    if (!process.waitForFinished(START_MS)) return -1000;
    Read();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
}

QString PeerProcess::WindowsPeer() { return QString(PLAUDO_WINDOWS_BUILD) + "/tests/interop/interop_peer.exe"; }

void PeerProcess::Read() {
    // An incomplete line stays buffered until its newline arrives in a later call.
    while (process.canReadLine()) {
        const QByteArray line = process.readLine().trimmed();
        const int blank = line.indexOf(' ');
        const QByteArray kind = blank < 0 ? line : line.left(blank);
        const std::string bytes = blank < 0 ? "" : QByteArray::fromHex(line.mid(blank + 1)).toStdString();
        // A log report replaces the whole text, while boxes add up.
        if (kind == "log") log = bytes;
        if (kind == "box") boxes.push_back(bytes);
        if (kind == "list") {
            ++listsReported;
            listed.clear();
            // Each entry must end in a newline: "a\nb\n" gives two, empty bytes none, and an
            // unterminated tail is dropped.
            for (std::size_t start = 0, end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
                listed.push_back(bytes.substr(start, end - start));
        }
        if (kind == "closed") ++searchesClosed;
    }
}

bool WaitFor(const std::vector<PeerProcess*>& peers, int ms, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        for (PeerProcess* peer : peers) peer->Poll(20);
        // An ended peer reports nothing more, but its last lines may just have met the condition,
        // so it is checked once more.
        for (PeerProcess* peer : peers)
            if (!peer->Running()) return done();
    }
    return true;
}

void BothBuilds::SetUp() {
    if (QFileInfo::exists(PeerProcess::WindowsPeer()) && std::getenv("WINEPREFIX")) return;
    ASSERT_FALSE(std::getenv("PLAUDO_INTEROP_REQUIRED"))
        << PeerProcess::WindowsPeer().toStdString() << " or the Wine session is missing";
    GTEST_SKIP() << "no Windows build in a Wine session: tools/test-windows.sh runs this test";
}

}  // namespace interop

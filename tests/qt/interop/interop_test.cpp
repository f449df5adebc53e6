// The Linux build and the Windows build (under Wine) chat with each other:
// one copy hosts the relay, the other connects, both send texts with
// umlauts, the euro sign and every byte from 0x01 to 0xFF, and both logs
// hold every text byte for byte, in the same order. Each way round.
//
// The Windows copy is the cross build's interop_peer.exe (in
// PLAUDO_WINDOWS_BUILD, see tools/test-windows.sh, which runs this test in
// its Wine session). Without it the test is skipped, unless
// PLAUDO_INTEROP_REQUIRED is set.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/login_name.h"
#include "platform/sockets.h"
#include "support/free_port.h"

using namespace plat;

namespace {

constexpr int WAIT_MS = 20000;
const std::string ARRIVAL = "Verbindung von 127.0.0.1 erhalten.";

// Every byte from 0x01 to 0xFF once; CR and LF stand together as the one
// line break an input box holds.
std::string EveryByte() {
    std::string bytes;
    for (int c = 1; c <= 0xFF; ++c)
        if (c != '\r' && c != '\n') bytes += static_cast<char>(c);
    bytes.insert(bytes.find('\x0E'), "\r\n");
    return bytes;
}

const std::vector<std::string> TEXTS = {
    "Gr\xFC\xDF" "e aus K\xF6ln: \xC4\xD6\xDC \xE4\xF6\xFC \xDF",
    "Das kostet 5 \x80, nicht 5 EUR",
    EveryByte(),
};

std::string Hex(const std::string& bytes) { return QByteArray::fromStdString(bytes).toHex().toStdString(); }

// One copy, with what it has last said of its log and its boxes.
class Peer {
public:
    Peer(const std::string& name, bool windows) : name(name), windows(windows) {}
    ~Peer() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    void Start(const std::string& role, int port) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PLAUDO_PEER_ROLE", QString::fromStdString(role));
        env.insert("PLAUDO_PEER_PORT", QString::number(port));
        if (windows) {
            process.setProgram(PLAUDO_WINE_RUN);
            process.setArguments({WindowsPeer()});
        } else {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("XDG_CONFIG_HOME", settings.path());
            process.setProgram(LINUX_PEER);
        }
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        ASSERT_TRUE(process.waitForStarted(WAIT_MS)) << name;
    }

    void Send(const std::string& text) {
        process.write(QByteArray::fromStdString("send " + Hex(text) + "\n"));
        process.waitForBytesWritten(WAIT_MS);  // without an event loop nothing else writes it
    }

    // Takes in what the copy has reported, waiting up to ms for it.
    void Poll(int ms) {
        process.waitForReadyRead(ms);
        Read();
    }
    bool Running() const { return process.state() != QProcess::NotRunning; }

    int Quit() {
        process.write("quit\n");
        process.closeWriteChannel();
        if (!process.waitForFinished(WAIT_MS)) return -1000;
        Read();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
    }

    // What the copy said on its error output, for a failure's message.
    std::string Errors() { return process.readAllStandardError().toStdString(); }

    static QString WindowsPeer() { return QString(PLAUDO_WINDOWS_BUILD) + "/tests/interop/interop_peer.exe"; }

    const std::string name;
    std::string log;
    std::vector<std::string> boxes;

private:
    void Read() {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            const int blank = line.indexOf(' ');
            const QByteArray kind = line.left(blank);
            const std::string bytes = QByteArray::fromHex(line.mid(blank + 1)).toStdString();
            if (kind == "log") log = bytes;
            if (kind == "box") boxes.push_back(bytes);
        }
    }

    const bool windows;
    QTemporaryDir settings;
    QProcess process;
};

// Serves both copies' reports until done() or the time is up.
bool WaitFor(Peer& a, Peer& b, const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > WAIT_MS || !a.Running() || !b.Running()) return false;
        a.Poll(20);
        b.Poll(20);
    }
    return true;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "\r\n") + line;
    return joined;
}

class Interop : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const bool haveWindows = QFileInfo::exists(Peer::WindowsPeer()) && std::getenv("WINEPREFIX");
        if (!haveWindows) {
            ASSERT_FALSE(std::getenv("PLAUDO_INTEROP_REQUIRED"))
                << Peer::WindowsPeer().toStdString() << " or the Wine session is missing";
            GTEST_SKIP() << "no Windows build in a Wine session: tools/test-windows.sh runs this test";
        }
        char name[256];
        DWORD size = sizeof name;
        if (!GetUserNameA(name, &size)) name[0] = '\0';
        user = name;
    }
    std::string user;
};

TEST_P(Interop, BothLogsHoldEveryTextByteForByte) {
    const bool windowsHosts = GetParam();
    Peer linuxCopy("Linux", false), windowsCopy("Windows", true);
    Peer& host = windowsHosts ? windowsCopy : linuxCopy;
    Peer& guest = windowsHosts ? linuxCopy : windowsCopy;
    const int port = FreePort();
    ASSERT_NE(port, 0);

    // The host's client reaches its own relay before the guest starts.
    host.Start("host", port);
    ASSERT_TRUE(WaitFor(host, host, [&] { return host.log == ARRIVAL; }))
        << host.name << " log: " << host.log << "\n" << host.Errors();
    guest.Start("join", port);
    ASSERT_TRUE(WaitFor(host, guest, [&] { return guest.log == ARRIVAL; }))
        << guest.name << " log: " << guest.log << "\n" << guest.Errors();
    std::vector<std::string> seen = {ARRIVAL};

    // Each copy sends every text in turn; each must reach both logs before
    // the next goes.
    for (Peer* sender : {&host, &guest}) {
        for (const std::string& text : TEXTS) {
            sender->Send(text);
            seen.push_back(user + ": " + text);
            const std::string guestLog = Joined(seen);
            const std::string hostLog = ARRIVAL + "\r\n" + guestLog;
            ASSERT_TRUE(WaitFor(host, guest, [&] { return host.log == hostLog && guest.log == guestLog; }))
                << sender->name << " sent " << Hex(text) << "\n"
                << host.name << " log: " << Hex(host.log) << "\nexpected: " << Hex(hostLog) << "\n"
                << guest.name << " log: " << Hex(guest.log) << "\nexpected: " << Hex(guestLog) << "\n"
                << "boxes: " << host.boxes.size() + guest.boxes.size();
        }
    }
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    EXPECT_TRUE(guest.boxes.empty()) << guest.boxes.front();

    EXPECT_EQ(guest.Quit(), 0);
    EXPECT_EQ(host.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Interop, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WindowsHostsLinuxJoins" : "LinuxHostsWindowsJoins";
                         });

}  // namespace

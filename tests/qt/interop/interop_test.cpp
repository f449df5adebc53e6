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

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "peer_process.h"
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

using interop::Hex;
using interop::PeerProcess;

bool WaitFor(PeerProcess& a, PeerProcess& b, const std::function<bool()>& done) {
    return interop::WaitFor({&a, &b}, WAIT_MS, done);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "\r\n") + line;
    return joined;
}

class Interop : public interop::BothBuilds {
protected:
    void SetUp() override {
        BothBuilds::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        char name[256];
        DWORD size = sizeof name;
        if (!GetUserNameA(name, &size)) name[0] = '\0';
        user = name;
    }
    std::string user;
};

TEST_P(Interop, BothLogsHoldEveryTextByteForByte) {
    const bool windowsHosts = GetParam();
    PeerProcess linuxCopy("Linux", false), windowsCopy("Windows", true);
    PeerProcess& host = windowsHosts ? windowsCopy : linuxCopy;
    PeerProcess& guest = windowsHosts ? linuxCopy : windowsCopy;
    const int port = FreePort();
    ASSERT_NE(port, 0);

    // The host's client reaches its own relay before the guest starts.
    ASSERT_TRUE(host.Start("host", port)) << host.name;
    ASSERT_TRUE(WaitFor(host, host, [&] { return host.log == ARRIVAL; }))
        << host.name << " log: " << host.log << "\n" << host.Errors();
    ASSERT_TRUE(guest.Start("join", port)) << guest.name;
    ASSERT_TRUE(WaitFor(host, guest, [&] { return guest.log == ARRIVAL; }))
        << guest.name << " log: " << guest.log << "\n" << guest.Errors();
    std::vector<std::string> seen = {ARRIVAL};

    // Each copy sends every text in turn; each must reach both logs before
    // the next goes.
    for (PeerProcess* sender : {&host, &guest}) {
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

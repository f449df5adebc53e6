// The Linux build and the Windows build (under Wine) find each other's
// relay on the network with the search dialog, each way round: one copy
// hosts, the other opens Datei > Server suchen..., sees the host listed
// with its address and port, connects with Enter and chats there, and sees
// the entry go once the host has quit.
//
// Both copies are the interop peers (tests/interop/peer), each in a side of
// a pair of network namespaces of the case's own (tests/support/
// netns_pair.sh): the Linux copy in side a, which has an avahi-daemon, the
// Windows copy in side b, under a wineserver there, answering multicast DNS
// itself. Nothing they send leaves the pair. Without the Windows build in a
// Wine session (tools/test-windows.sh runs this test) the cases are
// skipped, unless PLAUDO_INTEROP_REQUIRED is set.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer_process.h"

namespace {

using interop::PeerProcess;

constexpr int WAIT_MS = 30000;
constexpr int RELAY_PORT = 2048;  // the pair's own network: no other relay is there

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// One side of the pair.
struct Side {
    QString run;  // runs its arguments in the side
    std::string address;
    std::string host;  // its host name, which is the name its relays are announced under
};

Side SideOf(const std::string& upper) {
    return {QString::fromStdString(Env(("PLAUDO_NETNS_RUN_" + upper).c_str())),
            Env(("PLAUDO_NETNS_ADDRESS_" + upper).c_str()), Env(("PLAUDO_NETNS_HOST_" + upper).c_str())};
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class FindRelaysAcrossBuilds : public interop::BothBuilds {
protected:
    void SetUp() override {
        BothBuilds::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!Env("PLAUDO_NETNS_SKIPPED").empty()) GTEST_SKIP() << Env("PLAUDO_NETNS_SKIPPED");
        ASSERT_FALSE(Env("PLAUDO_NETNS_RUN_A").empty()) << "runs only beside tests/support/netns_pair.sh";
    }
};

TEST_P(FindRelaysAcrossBuilds, TheHostIsListedReachedAndGoneAfterItQuits) {
    const bool windowsHosts = GetParam();
    PeerProcess linuxCopy("Linux", false), windowsCopy("Windows", true);
    PeerProcess& host = windowsHosts ? windowsCopy : linuxCopy;
    PeerProcess& finder = windowsHosts ? linuxCopy : windowsCopy;
    const Side linuxSide = SideOf("A"), windowsSide = SideOf("B");
    const Side& hostSide = windowsHosts ? windowsSide : linuxSide;
    const Side& finderSide = windowsHosts ? linuxSide : windowsSide;
    const std::vector<PeerProcess*> both = {&host, &finder};
    const auto failure = [&] {
        std::string text;
        for (PeerProcess* peer : both) {
            text += peer->name + " log: " + peer->log + "\n" + peer->name + " lists:";
            for (const std::string& entry : peer->listed) text += " [" + entry + "]";
            text += "\n" + peer->name + " errors: " + peer->Errors() + "\n";
        }
        return text;
    };

    // The host's relay runs, and with it its announcement.
    ASSERT_TRUE(host.Start("host", RELAY_PORT, hostSide.run)) << host.name;
    ASSERT_TRUE(interop::WaitFor({&host}, WAIT_MS, [&] { return host.log == "Verbindung von 127.0.0.1 erhalten."; }))
        << failure();

    ASSERT_TRUE(finder.Start("find", RELAY_PORT, finderSide.run)) << finder.name;
    const std::string entry = hostSide.host + " (" + hostSide.address + ":" + std::to_string(RELAY_PORT) + ")";
    finder.Command("find");
    ASSERT_TRUE(interop::WaitFor(both, WAIT_MS, [&] { return finder.listsReported > 0; })) << failure();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(interop::WaitFor(both, WAIT_MS, [&] { return finder.listed == std::vector<std::string>{entry}; }))
        << "expected " << entry << "\n" << failure();
    std::printf("[ measured ] %s listed the %s relay %lld ms after its dialog opened\n", finder.name.c_str(),
                host.name.c_str(), static_cast<long long>(clock.elapsed()));

    // Enter connects there; the relay's arrival notice names the finder's
    // address, and a text goes across.
    finder.Command("enter");
    const std::string arrival = "Verbindung von " + finderSide.address + " erhalten.";
    ASSERT_TRUE(interop::WaitFor(both, WAIT_MS, [&] {
        return finder.searchesClosed == 1 && finder.log == arrival && EndsWith(host.log, "\r\n" + arrival);
    })) << failure();
    const std::string text = "Gr\xFC\xDF" "e von " + finder.name;
    finder.Send(text);
    ASSERT_TRUE(interop::WaitFor(both, WAIT_MS, [&] {
        return EndsWith(host.log, ": " + text) && EndsWith(finder.log, ": " + text);
    })) << failure();
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front();
    EXPECT_TRUE(finder.boxes.empty()) << finder.boxes.front();

    // The host quits: its goodbye takes the entry off the finder's list.
    finder.Command("find");
    ASSERT_TRUE(interop::WaitFor(both, WAIT_MS, [&] { return finder.listed == std::vector<std::string>{entry}; }))
        << failure();
    clock.restart();
    EXPECT_EQ(host.Quit(), 0);
    EXPECT_TRUE(interop::WaitFor({&finder}, WAIT_MS, [&] { return finder.listed.empty(); })) << failure();
    std::printf("[ measured ] gone from the list %lld ms after the host was told to quit\n",
                static_cast<long long>(clock.elapsed()));
    EXPECT_EQ(finder.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, FindRelaysAcrossBuilds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WindowsHostsLinuxFinds" : "LinuxHostsWindowsFinds";
                         });

}  // namespace

// The relay finder's own mDNS under Wine: two processes of one machine
// announce and browse, in a network namespace of the test's own (its
// emulator makes it, with a wineserver there), so nothing leaves it.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/discovery.h"
#include "support/win32/processes.h"

namespace {

// Browser passes this number to the browse and filters its queue by the same one, so both uses
// have to agree.
constexpr UINT WM_RELAYS = WM_APP + 7;

struct Relay {
    std::string name;
    std::string address;
    int port;
    bool thisMachine;
};

// Owns a browse and the window it notifies. Next takes notifications off the queue, Read fetches
// the list, and WaitFor combines the two. Window messages belong to the thread that created the
// window, so a Browser has to be used on the thread that made it.
class Browser {
public:
    Browser() {
        window_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        browse_ = plat::BrowseRelays(window_, WM_RELAYS);
    }
    ~Browser() {
        // The browse ends first, while the window it notifies still exists.
        plat::EndRelayBrowse(browse_);
        DestroyWindow(window_);
    }
    HANDLE Handle() const { return browse_; }

    // Waits up to ms for a message of the browse; false when none came.
    bool Next(DWORD ms, MSG* message) {
        const DWORD start = GetTickCount();
        // The message is taken straight from the queue and never dispatched, so the window needs
        // no procedure of its own.
        while (!PeekMessageA(message, window_, WM_RELAYS, WM_RELAYS, PM_REMOVE)) {
            if (GetTickCount() - start > ms) return false;
            Sleep(20);
        }
        return true;
    }
    std::vector<Relay> Read() {
        // Every call overwrites this one buffer; the returned strings are copies and outlast it.
        static plat::FOUND_RELAY found[plat::MAX_FOUND_RELAYS];
        std::vector<Relay> relays;
        const int count = plat::ReadFoundRelays(browse_, found, plat::MAX_FOUND_RELAYS);
        for (int i = 0; i < count; ++i)
            relays.push_back({found[i].name, found[i].address, found[i].port, found[i].thisMachine != FALSE});
        return relays;
    }
    // Reads the list on each change until done(list) or ms have passed.
    bool WaitFor(const std::function<bool(const std::vector<Relay>&)>& done, DWORD ms) {
        const DWORD start = GetTickCount();
        MSG message;
        while (GetTickCount() - start < ms) {
            // Waiting in slices of 100 ms lets the loop check the total time. A message with
            // another wParam is taken and dropped, without a read.
            if (Next(100, &message) && message.wParam == plat::RELAYS_CHANGED && done(Read())) return true;
        }
        // A last look at the list, so done runs at least once even if no message came or ms is 0.
        return done(Read());
    }

private:
    HWND window_ = nullptr;
    HANDLE browse_ = nullptr;
};

// The address stays zero, which is INADDR_ANY: every interface.
sockaddr_in Anywhere(int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<u_short>(port));
    return where;
}

TEST(RelayFinder, TwoProcessesOfOneMachineAnnounceUnderTwoNamesAndFindEachOther) {
    ASSERT_TRUE(std::getenv("PLAUDO_NETNS_SIDE")) << "runs only in a network namespace of its own";
    const std::string event = "PlaudoDiscoveryTest" + std::to_string(GetCurrentProcessId());
    // Has to exist before the peer starts, since the peer only opens it and exits with 2 when it
    // is missing. The process id keeps the names of simultaneous runs apart.
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    const std::string command = CommandLineOf(DISCOVERY_PEER) + " announce B\xFCro 24711 " + event;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION peer{};
    // CreateProcessA takes a writable, terminated command line, hence the copy with its own null.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &peer));

    Browser browser;
    ASSERT_NE(browser.Handle(), nullptr);
    // The peer's relay first, then this process's under the same name.
    ASSERT_TRUE(browser.WaitFor([](const std::vector<Relay>& r) { return r.size() == 1; }, 5000));
    HANDLE own = plat::AnnounceRelay("B\xFCro", Anywhere(24712));
    ASSERT_NE(own, nullptr);
    std::vector<Relay> relays;
    ASSERT_TRUE(browser.WaitFor(
        [&](const std::vector<Relay>& r) {
            // Keeps the list that met the condition, so the checks below need no further read.
            relays = r;
            return r.size() == 2;
        },
        6000));
    // The order matters: the peer's relay, listed first, keeps the plain name, and the later one
    // has its port appended, giving a name ending in ":24712".
    EXPECT_EQ(relays[0].name, "B\xFCro");
    EXPECT_EQ(relays[0].port, 24711);
    EXPECT_EQ(relays[1].name, "B\xFCro:24712");
    EXPECT_EQ(relays[1].port, 24712);
    for (const Relay& r : relays) {
        EXPECT_TRUE(r.thisMachine);
        EXPECT_EQ(r.address, std::getenv("PLAUDO_NETNS_ADDRESS_A"));
    }

    // One message until the list is read, however much changes meanwhile.
    SetEvent(quit);
    // Once the peer has ended, its withdrawal has been made, so the wait for the message starts
    // from there.
    ASSERT_EQ(WaitForSingleObject(peer.hProcess, 10000), WAIT_OBJECT_0);
    MSG message;
    // Next takes the message but does not read the list. A Read before the last Next would let the
    // second withdrawal send a message of its own, and the EXPECT_FALSE would fail.
    ASSERT_TRUE(browser.Next(3000, &message));
    EXPECT_EQ(message.wParam, plat::RELAYS_CHANGED);
    plat::WithdrawRelay(own);
    EXPECT_FALSE(browser.Next(2500, &message));
    EXPECT_TRUE(browser.Read().empty());

    CloseHandle(peer.hThread);
    CloseHandle(peer.hProcess);
    CloseHandle(quit);
}

TEST(RelayFinder, SwitchedOffItAnnouncesNothingAndTheSearchSaysSo) {
    // Changes this process's own environment, so it is removed again at the end; otherwise the
    // loopback test could get its null for this reason instead.
    SetEnvironmentVariableA("PLAUDO_NO_DISCOVERY", "1");
    EXPECT_EQ(plat::AnnounceRelay("x", Anywhere(24713)), nullptr);
    Browser browser;
    MSG message;
    ASSERT_TRUE(browser.Next(1000, &message));
    EXPECT_EQ(message.wParam, plat::RELAYS_UNAVAILABLE);
    EXPECT_EQ(message.lParam, plat::RELAYS_NO_SERVICE);
    EXPECT_TRUE(browser.Read().empty());
    SetEnvironmentVariableA("PLAUDO_NO_DISCOVERY", nullptr);
}

TEST(RelayFinder, ARelayOnLoopbackIsNotAnnounced) {
    // Same address as in the other tests but for the loopback interface, with discovery switched
    // on, so the null comes from the address.
    sockaddr_in where = Anywhere(24714);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(plat::AnnounceRelay("x", where), nullptr);
}

}  // namespace

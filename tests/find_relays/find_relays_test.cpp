// The relay search dialog in the real main window, fed by the test's own
// relay finder: what it lists and how, how it follows the search, the ways
// to connect and to leave, what it says when nothing is found or the search
// cannot work; and the program's relay announcing itself while it listens.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/connection.h"
#include "client_fixture.h"
#include "fake_relay_finder.h"
#include "relay_dialog.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "app/relay_thread.h"
#include "server/relay_server.h"
#include "ui/find_relays.h"
#include "ui/resource.h"

using namespace plat;
using fake_finder::Relay;

namespace {

// The umlaut is the single byte E4, as the status text is read with GetDlgItemTextA and compared
// byte for byte.
const std::string SEARCHING = "Suche im Netzwerk l\xE4uft...";
const std::string NOTHING_FOUND = "Kein Server gefunden. Die Suche l\xE4uft weiter.";

// Joins the client fixture's main window to the dialog driver. The steps given to Run execute
// inside the dialog's modal loop, and Run returns once the dialog has closed, so checks after it
// see the final state.
class FindRelays : public ClientTest, public relay_test::RelayDialog {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Reset comes before the window opens, so a browse started by the window itself would be
        // counted; the first test relies on this when it expects zero.
        fake_finder::Reset();
        OpenWindow(true);
    }

    void Run(const std::function<void()>& steps) { RelayDialog::Run(window, steps); }
    // Takes the complete list of relays, not a change to it. The fake only posts to the dialog, so
    // the messages are pumped here and the list is up to date on return.
    void Report(const std::vector<FOUND_RELAY>& relays) {
        fake_finder::Report(relays);
        Serve();
    }
    void Serve() { test::PumpMessages(30); }
};

TEST_F(FindRelays, ListsTheRelaysByNameAndFollowsTheSearch) {
    EXPECT_EQ(fake_finder::browsesStarted, 0) << "the search starts with the dialog, not with the program";
    Run([&] {
        EXPECT_EQ(fake_finder::browsingWindow, dialog);
        EXPECT_EQ(Status(), SEARCHING);
        EXPECT_FALSE(ConnectEnabled());

        // Given out of order so that the sorting by name shows.
        Report({Relay("zeta", "10.0.0.2", 2048), Relay("Alpha", "10.0.0.3", 2049),
                Relay("mine", "10.0.0.1", 2048, true)});
        EXPECT_EQ(Listed(), (std::vector<std::string>{"Alpha (10.0.0.3:2049)", "mine (10.0.0.1:2048) (dieser Rechner)",
                                                      "zeta (10.0.0.2:2048)"}));
        EXPECT_EQ(Status(), "3 Server gefunden.");
        EXPECT_EQ(Selected(), 0) << "the first relay is selected at once, ready for Enter";
        EXPECT_TRUE(ConnectEnabled());

        // The user's choice stays chosen while relays come and go around it.
        test::PressKey(List(), VK_DOWN);
        // Two steps down from entry 0 reach entry 2, zeta.
        test::PressKey(List(), VK_DOWN);
        Serve();
        // A failed ASSERT leaves only this lambda: RelayDialog then ends the dialog and the test
        // goes on after Run.
        ASSERT_EQ(Selected(), 2);
        // beta sorts in above mine, so zeta moves from index 2 to 3 and the selection has to move
        // with it.
        Report({Relay("zeta", "10.0.0.2", 2048), Relay("beta", "10.0.0.4", 2048), Relay("Alpha", "10.0.0.3", 2049),
                Relay("mine", "10.0.0.1", 2048, true)});
        EXPECT_EQ(Selected(), 3);
        EXPECT_EQ(Listed()[3], "zeta (10.0.0.2:2048)");

        Report({Relay("beta", "10.0.0.4", 2048), Relay("Alpha", "10.0.0.3", 2049)});
        EXPECT_EQ(Selected(), 0) << "the chosen relay went away";
        EXPECT_EQ(Status(), "2 Server gefunden.");

        // Emptied this early, the status goes back to SEARCHING; once NOTHING_FOUND has been
        // shown, an empty list returns to that instead.
        Report({});
        EXPECT_TRUE(Listed().empty());
        EXPECT_FALSE(ConnectEnabled());
        EXPECT_EQ(Status(), SEARCHING);
    });
    EXPECT_EQ(fake_finder::browsesEnded, 1);
}

TEST_F(FindRelays, ShowsNamesAsPlainText) {
    struct Case {
        FOUND_RELAY relay;
        std::string listed;
    };
    // The longest name that leaves room for the terminator. With the longest address, port and
    // suffix it checks that RELAY_ENTRY_SIZE holds a whole entry.
    const std::string longest(RELAY_NAME_SIZE - 1, 'w');
    // Markup and ampersands stay as they are. Each control character becomes one question mark, so
    // CR LF gives two, and so does each byte undefined in Windows-1252, while FC and 80 are kept.
    // The literals are split after \x7F and \xFC because the letters that follow are hex digits
    // and would be read into the escape.
    const Case cases[] = {
        {Relay("Anna's <b>PC</b> & &Co", "192.168.1.7", 2048), "Anna's <b>PC</b> & &Co (192.168.1.7:2048)"},
        {Relay("two\r\nlines\tand\x7F" "del", "10.1.2.3", 1), "two??lines?and?del (10.1.2.3:1)"},
        {Relay("undefined \x81\x8D\x8F\x90\x9D bytes, K\xFC" "che \x80", "10.1.2.3", 65535, true),
         "undefined ????? bytes, K\xFC" "che \x80 (10.1.2.3:65535) (dieser Rechner)"},
        {Relay(longest.c_str(), "255.255.255.255", 65535, true), longest + " (255.255.255.255:65535) (dieser Rechner)"},
    };
    for (const Case& c : cases) {
        char text[RELAY_ENTRY_SIZE];
        FormatRelayEntry(c.relay, text, RELAY_ENTRY_SIZE);
        EXPECT_EQ(text, c.listed);
    }
    Run([&] {
        Report({cases[1].relay});
        EXPECT_EQ(Listed(), std::vector<std::string>{cases[1].listed});
    });
}

TEST_F(FindRelays, ListsAtMostTheBound) {
    std::vector<FOUND_RELAY> flood;
    // With the bound at 256 this makes 300 relays, "relay 1000" to "relay 1299" on ports 3000 to
    // 3299, so no two are alike.
    for (int i = 0; i < MAX_FOUND_RELAYS + 44; ++i)
        flood.push_back(Relay(("relay " + std::to_string(1000 + i)).c_str(), "10.9.0.1", static_cast<WORD>(3000 + i)));
    Run([&] {
        Report(flood);
        EXPECT_EQ(Listed().size(), static_cast<std::size_t>(MAX_FOUND_RELAYS));
        // The number is written out here and has to change together with MAX_FOUND_RELAYS.
        EXPECT_EQ(Status(), "256 Server gefunden (weitere werden nicht angezeigt).");
    });
}

// Enter, a click on Verbinden, and Enter after Trennen's way out of an
// earlier connection: the relay's address and port go into the boxes and
// the client connects there.
TEST_F(FindRelays, EnterOrVerbindenConnectsToTheSelectedRelay) {
    for (bool viaButton : {false, true}) {
        SCOPED_TRACE(viaButton ? "Verbinden" : "Enter");
        PeerServer relay;
        ASSERT_TRUE(relay.Listen());
        if (viaButton) ConnectToPeer();  // connected to another server first
        Run([&] {
            Report({Relay("peer", "127.0.0.1", relay.port), Relay("another", "10.0.0.9", 2048)});
            // "another" sorts first and is selected at the start; End moves to "peer", so
            // connecting to the first entry instead of the selected one would fail the test.
            test::PressKey(List(), VK_END);
            Serve();
            if (viaButton)
                test::ClickButton(GetDlgItem(dialog, IDOK));
            else
                test::PressKey(List(), VK_RETURN);
            Serve();
            EXPECT_FALSE(IsOpen()) << "the dialog closes on the choice";
        });
        EXPECT_EQ(Text(IDC_SERVER), "127.0.0.1");
        EXPECT_EQ(Text(IDC_PORT), std::to_string(relay.port));
        ASSERT_NE(clientSocket, INVALID_SOCKET);
        // The client's connect has already completed through the listen backlog; accepting
        // afterwards proves that it reached this relay.
        EXPECT_TRUE(relay.Accept());
        EXPECT_EQ(Text(IDC_CONNECT), "&Trennen");
        if (viaButton) {
            EXPECT_TRUE(Pump(3000, [&] { return !server.ReadAvailable(); })) << "the earlier connection is closed";
        }
        // Reset runs only in SetUp, so the counts add up over both passes and are compared with
        // each other, not with 1.
        EXPECT_EQ(fake_finder::browsesEnded, fake_finder::browsesStarted);
        DisconnectFromServer();
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
}

TEST_F(FindRelays, EscAbbrechenAndTheCloseBoxChangeNothing) {
    const std::vector<std::function<void(HWND)>> ways = {
        [](HWND d) { test::PressKey(GetDlgItem(d, IDC_RELAY_LIST), VK_ESCAPE); },
        [](HWND d) { test::ClickButton(GetDlgItem(d, IDCANCEL)); },
        [](HWND d) { test::ClickCloseBox(d); },
    };
    // Values unlike the reported relay's, so that copying its address or port into the boxes would
    // show in the snapshot.
    SetText(IDC_SERVER, "elsewhere");
    SetText(IDC_PORT, "4711");
    const ControlSnapshot before = Snapshot();
    for (const auto& leave : ways) {
        Run([&] {
            // This relay really listens, so a connection made by mistake would succeed and show in
            // clientSocket.
            Report({Relay("peer", "127.0.0.1", server.port)});
            leave(dialog);
            Serve();
            EXPECT_FALSE(IsOpen());
        });
        EXPECT_EQ(Snapshot(), before);
        EXPECT_EQ(clientSocket, INVALID_SOCKET);
    }
    EXPECT_EQ(fake_finder::browsesStarted, 3);
    EXPECT_EQ(fake_finder::browsesEnded, 3);
}

TEST_F(FindRelays, SaysWhenNothingIsFoundAndWhenTheSearchCannotWork) {
    const ControlSnapshot before = Snapshot();
    Run([&] {
        EXPECT_EQ(Status(), SEARCHING);
        // Nothing is reported, so the dialog has to change the text by itself, within 6 seconds.
        EXPECT_TRUE(Pump(6000, [&] { return Status() != SEARCHING; }));
        EXPECT_EQ(Status(), NOTHING_FOUND);
        Report({Relay("late", "10.0.0.5", 2048)});
        EXPECT_EQ(Status(), "1 Server gefunden.");
        Report({});
        EXPECT_EQ(Status(), NOTHING_FOUND);
    });

    // 99 stands for a reason the dialog has no explanation for: only the general sentence appears.
    const struct {
        LPARAM why;
        std::string said;
    } reasons[] = {
        {RELAYS_NO_SERVICE, "Die Suche ist auf diesem Rechner nicht m\xF6glich: Es l\xE4uft kein Dienst f\xFCr "
                            "Multicast-DNS (unter Linux der Avahi-Daemon)."},
        {RELAYS_NO_NETWORK, "Die Suche ist auf diesem Rechner nicht m\xF6glich: Das Netzwerk l\xE4sst sie nicht zu "
                            "(keine Netzwerkverbindung oder kein Multicast)."},
        {99, "Die Suche ist auf diesem Rechner nicht m\xF6glich."},
    };
    for (const auto& reason : reasons) {
        Run([&] {
            // Fills the list first, so that its emptying by the failure can be seen.
            Report({Relay("gone soon", "10.0.0.5", 2048)});
            fake_finder::ReportUnavailable(reason.why);
            Serve();
            EXPECT_EQ(Status(), reason.said);
            EXPECT_TRUE(Listed().empty());
            EXPECT_FALSE(ConnectEnabled());
            // A search that works again lists what it finds.
            Report({Relay("back", "10.0.0.5", 2048)});
            EXPECT_EQ(Status(), "1 Server gefunden.");
        });
    }

    // The dialog must open even when the browse cannot start, since Run fails if it does not
    // appear. The flag stays set until the next Reset.
    fake_finder::failToStart = true;
    Run([&] { EXPECT_EQ(Status(), "Die Suche konnte nicht gestartet werden."); });
    EXPECT_EQ(Snapshot(), before);
    // Failures of the search are told in the dialog's status line, not in message boxes.
    EXPECT_TRUE(boxes.empty());
}

// The program's relay thread announces its listener while it listens, under
// the machine's name, and withdraws it when it stops.
TEST_F(FindRelays, TheProgramsRelayIsAnnouncedWhileItListens) {
    // Port 0 lets the system choose, so the expected port is asked from ProbeRelayServer below.
    StartRelayServer(0);
    // The announcement comes from the relay's thread, so it has to be waited for.
    ASSERT_TRUE(Pump(5000, [] { return !fake_finder::Announcements().empty(); }));
    std::vector<fake_finder::Announced> announced = fake_finder::Announcements();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].name, "");
    EXPECT_EQ(announced[0].where.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(ntohs(announced[0].where.sin_port), ProbeRelayServer().port);
    EXPECT_FALSE(announced[0].withdrawn);

    StopRelayServer();
    // Fetched again because the vector is a copy. There is no waiting here: the withdrawal must be
    // done when StopRelayServer returns, and it marks the existing entry instead of adding one.
    announced = fake_finder::Announcements();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced[0].withdrawn);
}

}  // namespace

// While the client waits for the network: a host that does not answer, or
// a name server that does not, costs the user a bounded wait, after which
// the report comes; meanwhile the window serves its messages, shows that it
// is busy and runs no command. Closing the window ends the wait at once.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "client/connection.h"
#include "client/network_wait.h"
#include "client_fixture.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "settings/settings_store.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// Each case runs at the real bounds and at short ones, so that the quick
// run of the suite sees what follows a bound too.
struct Bounds {
    const char* name;
    unsigned lookupMs;
    unsigned connectMs;
};
void PrintTo(const Bounds& row, std::ostream* out) { *out << row.name; }

class WaitBound : public ClientTest, public ::testing::WithParamInterface<Bounds> {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        SetConnectWaitBounds(GetParam().lookupMs, GetParam().connectMs);
    }
};

}  // namespace

TEST_P(WaitBound, ASilentHostTimesOutAndNoCommandRunsMeanwhile) {
    OpenWindow(true);
    PeerServer host;
    ASSERT_TRUE(host.ListenSilently());
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, std::to_string(host.port));
    SetText(IDC_LOG, "alt");
    const ControlSnapshot before = Snapshot();

    // Verbinden once more, Löschen and a key typed into the server box
    // while the connect waits, which shows in the busy pointer and a
    // grayed Verbinden.
    bool served = false;
    bool busy = false;
    bool grayed = false;
    test::RunLater(300, [&] {
        served = true;
        busy = GetCursor() == LoadCursorA(nullptr, IDC_WAIT);
        grayed = !IsWindowEnabled(Item(IDC_CONNECT));
        test::ClickButton(Item(IDC_CONNECT));
        test::ClickButton(Item(IDC_CLEAR));
        test::PressKey(Item(IDC_SERVER), 'X');
    });
    ExpectCommandWaitsForTheBound(IDC_CONNECT, GetParam().connectMs);

    EXPECT_TRUE(served);
    EXPECT_TRUE(busy);
    EXPECT_TRUE(grayed);
    EXPECT_EQ(GetCursor(), LoadCursorA(nullptr, IDC_ARROW));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ExpectedReport("FEHLER: Verbindung zum Server konnte nicht erstellt werden%s", WSAETIMEDOUT));
    EXPECT_EQ(boxes[0].style, ReportStyle(ReportLevel::Error));
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(IsWindowEnabled(window));
    int quitCode = -1;
    test::PumpMessages(50, {}, nullptr, nullptr, &quitCode);
    EXPECT_EQ(quitCode, -1) << "the program was told to end";
}

namespace {

// A name server that answers only when the test lets it; shared with the
// lookup's thread, which may outlive the test by a moment.
struct SilentNameServer {
    std::mutex mutex;
    std::condition_variable answered;
    bool answer = false;

    void Answer() {
        std::lock_guard lock(mutex);
        answer = true;
        answered.notify_all();
    }
};

}  // namespace

TEST_P(WaitBound, ALookupWithoutAnswerEndsWithItsReportAndALateAnswerIsDropped) {
    OpenWindow(true);
    auto nameServer = std::make_shared<SilentNameServer>();
    test::SetHostLookup([nameServer](const std::string&, std::uint32_t* address) {
        std::unique_lock lock(nameServer->mutex);
        nameServer->answered.wait(lock, [&] { return nameServer->answer; });
        *address = htonl(INADDR_LOOPBACK);
        return 0;
    });
    SetText(IDC_SERVER, "langsam.example");
    SetText(IDC_PORT, std::to_string(server.port));
    const ControlSnapshot before = Snapshot();

    ExpectCommandWaitsForTheBound(IDC_CONNECT, GetParam().lookupMs);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, ExpectedReport("FEHLER: Servername konnte nicht aufgel\xF6st werden%s", WSATRY_AGAIN));
    EXPECT_EQ(boxes[0].style, ReportStyle(ReportLevel::Warning));

    // The answer comes after all: nothing follows from it.
    nameServer->Answer();
    Pump(300);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_FALSE(server.Accept(100));
    EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Bounds, WaitBound,
                         ::testing::Values(Bounds{"Real", LOOKUP_TIME_LIMIT_MS, CONNECT_TIME_LIMIT_MS},
                                           Bounds{"Short", 1000, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the window while a lookup or a connect waits gives the attempt up
// at once, without a report, and quits as Beenden does: the settings are
// saved and the quit message goes to the main loop.
TEST_F(ClientTest, ACloseDuringALookupOrAConnectEndsTheWaitAndQuits) {
    const struct {
        const char* what;
        bool lookup;  // else the connect waits
        bool byMenu;  // Beenden, else the close box
    } cases[] = {
        {"the close box during the connect", false, false},
        {"Beenden during the connect", false, true},
        {"the close box during the lookup", true, false},
    };
    OpenWindow(true);
    PeerServer host;
    ASSERT_TRUE(host.ListenSilently());
    auto nameServer = std::make_shared<SilentNameServer>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lookup)
            test::SetHostLookup([nameServer](const std::string&, std::uint32_t* address) {
                std::unique_lock lock(nameServer->mutex);
                nameServer->answered.wait(lock, [&] { return nameServer->answer; });
                *address = htonl(INADDR_LOOPBACK);
                return 0;
            });
        SetText(IDC_SERVER, c.lookup ? "langsam.example" : "127.0.0.1");
        SetText(IDC_PORT, std::to_string(host.port));
        WriteSetting("Server", "vorher");

        test::RunLater(300, [&] {
            if (c.byMenu)
                test::ChooseMenuItem(window, IDM_QUIT);
            else
                test::ClickCloseBox(window);
        });
        const auto start = std::chrono::steady_clock::now();
        Command(IDC_CONNECT);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_LT(waited, std::chrono::milliseconds(CONNECT_TIME_LIMIT_MS / 2));
        int quitCode = -1;
        test::PumpMessages(200, {}, nullptr, nullptr, &quitCode);
        EXPECT_EQ(quitCode, 0) << "the program was not told to end";
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        EXPECT_EQ(clientSocket, INVALID_SOCKET);
        EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
        char saved[SETTING_SIZE];
        ReadSetting("Server", saved);
        EXPECT_STREQ(saved, c.lookup ? "langsam.example" : "127.0.0.1");
        test::SetHostLookup({});
    }
    nameServer->Answer();
}

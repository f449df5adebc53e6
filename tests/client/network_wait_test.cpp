// While the client waits for the network: a host that does not answer, or
// a name server that does not, costs the user a bounded wait, after which
// the report comes; meanwhile the window serves its messages, shows that it
// is busy and runs no command, not even the close box's.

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
#include "ui/resource.h"

using namespace plat;

TEST_F(ClientTest, ASilentHostTimesOutAndNoCommandRunsMeanwhile) {
    OpenWindow(true);
    PeerServer host;
    ASSERT_TRUE(host.ListenSilently());
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, std::to_string(host.port));
    SetText(IDC_LOG, "alt");
    const ControlSnapshot before = Snapshot();

    // Verbinden once more, Löschen, the close box and Beenden, while the
    // connect waits, which shows in the busy pointer and a grayed Verbinden.
    bool served = false;
    bool busy = false;
    bool grayed = false;
    test::RunLater(300, [&] {
        served = true;
        busy = GetCursor() == LoadCursorA(nullptr, IDC_WAIT);
        grayed = !IsWindowEnabled(Item(IDC_CONNECT));
        test::ClickButton(Item(IDC_CONNECT));
        test::ClickButton(Item(IDC_CLEAR));
        test::ClickCloseBox(window);
        test::ChooseMenuItem(window, IDM_QUIT);
    });
    ExpectCommandWaitsForTheBound(IDC_CONNECT, CONNECT_TIME_LIMIT_MS);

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

TEST_F(ClientTest, ALookupWithoutAnswerEndsWithItsReportAndALateAnswerIsDropped) {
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

    ExpectCommandWaitsForTheBound(IDC_CONNECT, LOOKUP_TIME_LIMIT_MS);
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

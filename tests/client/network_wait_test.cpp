// The window while the client waits for the network: a host that does not
// answer, or a name server that does not, costs the user a bounded wait in
// a window that paints, shows the relay's boxes and takes no input.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/connection.h"
#include "client/network_wait.h"
#include "client_fixture.h"
#include "platform/qt/backend.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "server/relay_events.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// Lets the real boxes show and closes each soon after it appears, noting
// its text.
struct BoxCloser {
    std::vector<QString> texts;
    QTimer timer;

    BoxCloser() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible()) continue;
                texts.push_back(box->text());
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer.start(50);
    }
};

// Counts the paint events of one widget.
struct PaintCounter : QObject {
    std::atomic<int> paints{0};
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

QString Shown(const std::string& text) { return qt::FromCp1252(text.c_str()); }

}  // namespace

TEST_F(ClientTest, ASilentHostTimesOutWhileTheWindowLivesAndTakesNoInput) {
    OpenWindow(true);
    PeerServer host;
    ASSERT_TRUE(host.ListenSilently());
    SetText(IDC_SERVER, "127.0.0.1");
    SetText(IDC_PORT, std::to_string(host.port));
    const ControlSnapshot before = Snapshot();

    plat::test::SetMessageBoxRecorder({});  // real boxes, closed by the closer
    BoxCloser closer;
    QWidget* frame = qt::WidgetOf(window);
    PaintCounter counter;
    frame->installEventFilter(&counter);
    int paintsWhileWaiting = -1;
    std::thread relay;

    // While the connect waits: a repaint, a box of the relay's, and the
    // user's clicks, keys and close box.
    QTimer::singleShot(300, [&] {
        counter.paints = 0;
        frame->update();
        relay = std::thread([] { ReportRelayError("Der Server meldet sich%s"); });
    });
    QTimer::singleShot(800, [&] {
        paintsWhileWaiting = counter.paints;
        QTest::keyClicks(Widget(IDC_SERVER), "x");
        QTest::mouseClick(Widget(IDC_CONNECT), Qt::LeftButton);
        frame->close();
    });
    ExpectCommandWaitsForTheBound(IDC_CONNECT, CONNECT_TIME_LIMIT_MS);
    relay.join();
    frame->removeEventFilter(&counter);

    EXPECT_GT(paintsWhileWaiting, 0);
    ASSERT_EQ(closer.texts.size(), 2u);
    EXPECT_TRUE(closer.texts[0].startsWith("Der Server meldet sich")) << closer.texts[0].toStdString();
    EXPECT_EQ(closer.texts[1],
              Shown(ExpectedReport("FEHLER: Verbindung zum Server konnte nicht erstellt werden%s", WSAETIMEDOUT)));
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(IsWindowEnabled(window));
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
    EXPECT_EQ(boxes[0].style, ReportStyle(Warning));

    // The answer comes after all: nothing follows from it.
    nameServer->Answer();
    Pump(300);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_FALSE(server.Accept(100));
    EXPECT_EQ(Snapshot(), before);
}

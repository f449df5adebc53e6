// The window while the connect waits for a host that does not answer: it
// repaints, shows the relay's boxes, and takes neither keys nor clicks.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/connection.h"
#include "client/network_wait.h"
#include "client_fixture.h"
#include "platform/qt/backend.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "report/report_error.h"
#include "server/relay_events.h"
#include "ui/resource.h"

using namespace plat;

namespace {

// Lets the real boxes show and closes each soon after it appears, noting
// its text.
struct BoxCloser {
    // In the order the boxes were closed, which the test relies on to tell the relay's box from
    // the connect's.
    std::vector<QString> texts;
    QTimer timer;

    BoxCloser() {
        // A modal box runs an event loop of its own, and the timer keeps firing in it. That is how
        // a box is closed while the code that opened it is still blocked.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                // A closed box may still be among the top-level widgets for a while; skipping
                // hidden ones keeps it from being noted twice.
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
        // False passes the event on, so the widget still paints as usual.
        return false;
    }
};

}  // namespace

TEST_F(ClientTest, TheWindowPaintsAndShowsTheRelaysBoxesButTakesNoInputWhileTheConnectWaits) {
    // Long enough for what the test does while the connect waits.
    constexpr unsigned kConnectBoundMs = 2000;
    SetConnectWaitBounds(LOOKUP_TIME_LIMIT_MS, kConnectBoundMs);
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

    QTimer::singleShot(300, [&] {
        counter.paints = 0;
        frame->update();
        relay = std::thread([] { ReportRelayError("Der Server meldet sich%s"); });
    });
    QTimer::singleShot(800, [&] {
        paintsWhileWaiting = counter.paints;
        QTest::keyClicks(qt::WidgetOf(Item(IDC_SERVER)), "x");
        QTest::mouseClick(qt::WidgetOf(Item(IDC_CONNECT)), Qt::LeftButton);
    });
    ExpectCommandWaitsForTheBound(IDC_CONNECT, kConnectBoundMs);
    relay.join();
    frame->removeEventFilter(&counter);

    EXPECT_GT(paintsWhileWaiting, 0);
    ASSERT_EQ(closer.texts.size(), 2u);
    EXPECT_TRUE(closer.texts[0].startsWith("Der Server meldet sich")) << closer.texts[0].toStdString();
    EXPECT_EQ(closer.texts[1], qt::FromCp1252(ExpectedReport("FEHLER: Verbindung zum Server konnte nicht erstellt "
                                                             "werden%s",
                                                             WSAETIMEDOUT)
                                                  .c_str()));
    EXPECT_EQ(clientSocket, INVALID_SOCKET);
    EXPECT_EQ(Snapshot(), before);
}

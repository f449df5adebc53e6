// The desktop notification for new text, against a notification service of
// the test's own on a private session bus: when one is shown and when not,
// its title and text (the first line of the newest text, never markup, at
// most 200 characters), one for the texts of a second, a click on it, and
// a bus without the service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "client/connection.h"
#include "client/notification.h"
#include "client/receiving.h"
#include "platform/qt/backend.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

// Readable failures.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The same string serves twice: as the bus name the fake registers, and as the interface of the
// ActionInvoked signals in the click test.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A session bus of the test's own, without any service it could start by
// itself.
class PrivateBus {
public:
    // Gives false at the first step that fails. Address() then stays empty, and that is what
    // NotificationTest::Start checks before it goes on.
    bool Start() {
        QString config = folder_.filePath("bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return false;
        // The listen element puts the bus's socket in the temporary folder, so parallel runs don't
        // meet. The policy lets any connection own any name; without it registerService would be
        // refused.
        file.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                       .arg(folder_.path())
                       .toUtf8());
        // The text may still sit in QFile's buffer; closing writes it out before the daemon reads
        // it.
        file.close();
        // With --nofork the daemon stays the direct child of this QProcess, so terminate() in the
        // destructor reaches it. The address is printed on standard output, from where it is read
        // below.
        daemon_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address"});
        if (!daemon_.waitForStarted(5000)) return false;
        // Waits for a whole line, not just for some bytes, since half an address would be useless.
        // The 5 seconds hold for each wait; a daemon that ends early also leads to false.
        while (!daemon_.canReadLine())
            if (!daemon_.waitForReadyRead(5000)) return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }
    // Waits for the daemon's end before the members go. folder_ is declared first and so destroyed
    // last, when nothing uses the socket in it any more.
    ~PrivateBus() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
    QString Address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

struct NotifyCall {
    QString appName;
    uint replacesId;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// The notification service: records every call, answers as a server that
// may or may not read markup in the text.
class FakeNotifications : public QDBusVirtualObject {
public:
    QStringList capabilities{"body", "actions"};

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        std::lock_guard<std::mutex> lock(mutex_);
        QList<QVariant> args = message.arguments();
        QDBusMessage reply;
        if (message.member() == "GetCapabilities") {
            reply = message.createReply(QVariant(capabilities));
        } else if (message.member() == "Notify" && args.size() == 8) {
            notifies_.push_back({args[0].toString(), args[1].toUInt(), args[3].toString(), args[4].toString(),
                                 args[5].toStringList(), qdbus_cast<QVariantMap>(args[6])});
            uint id = args[1].toUInt() ? args[1].toUInt() : ++lastId_;
            reply = message.createReply(QVariant(id));
        } else if (message.member() == "CloseNotification") {
            closed_.push_back(args.value(0).toUInt());
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, message.member());
        }
        connection.send(reply);
        return true;
    }

    std::vector<NotifyCall> Notifies() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notifies_;
    }
    std::vector<uint> Closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    uint LastId() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastId_;
    }


private:
    std::mutex mutex_;
    std::vector<NotifyCall> notifies_;
    std::vector<uint> closed_;
    uint lastId_ = 0;
};

// One end of the client's connection.
struct Peer {
    // Both start out invalid, so Close() can run after a start that failed halfway, and more than
    // once.
    plat::SOCKET listener = plat::INVALID_SOCKET;
    plat::SOCKET peer = plat::INVALID_SOCKET;
    unsigned short port = 0;

    bool Listen() {
        using namespace plat;
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        // The port was left at 0, so the system picks a free one, and getsockname tells which. The
        // tests need no fixed port this way.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port = ntohs(address.sin_port);
        return true;
    }
    // Blocks until a connection is there, so it is called only after the client has its socket.
    bool Accept() { return (peer = plat::accept(listener, nullptr, nullptr)) != plat::INVALID_SOCKET; }
    // Texts go with their terminating NUL, as the relay sends them.
    void Send(const std::string& text) {
        // Counts the NUL that c_str() ends with: "anna: eins" has 10 characters and goes as 11
        // bytes.
        int length = static_cast<int>(text.size() + 1);
        ASSERT_EQ(plat::send(peer, text.c_str(), length, 0), length);
    }
    void Close() {
        if (peer != plat::INVALID_SOCKET) plat::closesocket(peer);
        if (listener != plat::INVALID_SOCKET) plat::closesocket(listener);
        peer = listener = plat::INVALID_SOCKET;
    }
};

// The bus lives as long as the test program: the program's connection to
// the session bus is made once.
PrivateBus* bus = nullptr;

// The delay the tests give the notification, and how long a test waits
// to see that none comes: many times the delay.
constexpr unsigned kShortDelayMs = 20;
constexpr int kQuietMs = 300;

class NotificationTest : public ProgramTest {
protected:
    static void SetUpTestSuite() {
        bus = new PrivateBus;
        // The variable must be set before the program first asks for the session bus, as the
        // address is read then. A failed start isn't reported here but by each test's Start().
        if (bus->Start()) setenv("DBUS_SESSION_BUS_ADDRESS", bus->Address().toUtf8().constData(), 1);
    }
    static void TearDownTestSuite() {
        delete bus;
        bus = nullptr;
    }

    // The service on the bus, unless a test wants none; the main window
    // connected to a peer, and another window of the user's in front.
    // Benachrichtigung and Ton as the test asks; PopUp! too.
    void Start(bool withService = true, bool popUp = true, bool notify = true, bool sound = false) {
        ASSERT_FALSE(bus->Address().isEmpty()) << "dbus-daemon did not start";
        if (withService) {
            service = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(bus->Address(), QStringLiteral("notifications")));
            ASSERT_TRUE(service->isConnected());
            ASSERT_TRUE(service->registerVirtualObject(kPath, &fake));
            ASSERT_TRUE(service->registerService(kService));
        }
        plat::WSADATA data;
        ASSERT_EQ(plat::WSAStartup(plat::MAKEWORD(2, 2), &data), 0);
        WriteSetting("AutoSenden", FLAG_FALSE);
        WriteSetting("PopUp!", popUp ? FLAG_TRUE : FLAG_FALSE);
        WriteSetting("Benachrichtigung", notify ? FLAG_TRUE : FLAG_FALSE);
        WriteSetting("Ton", sound ? FLAG_TRUE : FLAG_FALSE);
        ASSERT_TRUE(peer.Listen());
        WriteSetting("Server", "127.0.0.1");
        WriteSetting("Port", std::to_string(peer.port).c_str());
        window = plat::CreateDialogParamA(nullptr, plat::MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
        ASSERT_NE(window, nullptr);
        ConnectToServer();
        ASSERT_NE(clientSocket, plat::INVALID_SOCKET);
        ASSERT_TRUE(peer.Accept());
        elsewhere.setWindowTitle("Anderes Programm");
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere, 5000));
    }
    void SetUp() override {
        ProgramTest::SetUp();
        SetNotificationDelay(kShortDelayMs);
    }
    void TearDown() override {
        SetNotificationDelay(NOTIFICATION_DELAY_MS);
        if (clientSocket != plat::INVALID_SOCKET) DisconnectFromServer();
        peer.Close();
        RemoveTextNotification();
        if (service) {
            service->unregisterService(kService);
            service->unregisterObject(kPath);
            QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
        }
        plat::WSACleanup();
    }

    bool Pump(int ms, const std::function<bool()>& done = {}) { return plat::test::PumpMessages(ms, done); }
    // The count is the total since the test began, as the fake never forgets a call. A test with
    // several notifications passes 1, then 2, and so on.
    bool PumpUntilNotified(std::size_t count) {
        return Pump(5000, [&] { return fake.Notifies().size() >= count; });
    }
    std::string Log() {
        char text[4096];
        plat::GetDlgItemTextA(window, IDC_LOG, text, sizeof text);
        return text;
    }

    FakeNotifications fake;
    std::unique_ptr<QDBusConnection> service;
    Peer peer;
    plat::HWND window = nullptr;
    QWidget elsewhere;
};

}  // namespace

TEST_F(NotificationTest, TextsOfASecondGiveOneNotificationWithTheNewestFirstLine) {
    SetNotificationDelay(NOTIFICATION_DELAY_MS);
    Start();
    QWidget* focusBefore = QApplication::focusWidget();
    peer.Send("anna: eins");
    peer.Send("bert: zwei\r\nzweite Zeile");
    Pump(300);
    peer.Send("carl: drei\r\nund mehr");
    ASSERT_TRUE(PumpUntilNotified(1));
    Pump(1500);  // nothing more follows for these texts

    std::vector<NotifyCall> calls = fake.Notifies();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appName, "Plaudo");
    EXPECT_EQ(calls[0].summary, "Plaudo");
    EXPECT_EQ(calls[0].body, "carl: drei");
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_TRUE(calls[0].actions.contains("default"));
    EXPECT_EQ(Log(), "anna: eins\r\nbert: zwei\r\nzweite Zeile\r\ncarl: drei\r\nund mehr");
    // It took no focus: the user's window is still the active one.
    EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
    EXPECT_EQ(QApplication::focusWidget(), focusBefore);

    // A later text: a new notification in the place of the last one.
    peer.Send("dora: vier");
    ASSERT_TRUE(PumpUntilNotified(2));
    EXPECT_EQ(fake.Notifies()[1].body, "dora: vier");
    EXPECT_EQ(fake.Notifies()[1].replacesId, fake.LastId());

    // At exit it is taken away.
    RemoveTextNotification();
    Pump(2000, [&] { return !fake.Closed().empty(); });
    EXPECT_EQ(fake.Closed(), std::vector<uint>{fake.LastId()});
    EXPECT_TRUE(boxes.empty());
}

struct TextRow {
    bool serverReadsMarkup;
    std::string text;
    QString body;
};

const std::string kLongLine(250, 'x');
const TextRow kTextRows[] = {
    {true, "eve: <b>fett</b> & <a href=\"x\">Link</a>",
     "eve: &lt;b&gt;fett&lt;/b&gt; &amp; &lt;a href=&quot;x&quot;&gt;Link&lt;/a&gt;"},
    {false, "eve: <b>fett</b> & so", "eve: <b>fett</b> & so"},
    // Windows-1252 in the text, a control character shown as its picture.
    {false, "eve: sch\xF6n \x80 \x01", QString::fromUtf8("eve: sch\u00f6n \u20ac \u2401")},
    {false, kLongLine + "\r\nzweite", QString::fromStdString(kLongLine.substr(0, 199)) + QChar(0x2026)},
    {false, std::string(200, 'y'), QString(200, u'y')},
};

// What the notification shows of a text, step by step: the program's first
// line, then the backend's body.
TEST(NotificationText, IsPlainTextAndAtMost200Characters) {
    for (const TextRow& row : kTextRows) {
        SCOPED_TRACE(row.text);
        char line[SHOWN_LINE_LENGTH + 1];
        ShapeNotificationLine(row.text.data(), static_cast<int>(row.text.size()), line);
        EXPECT_EQ(plat::qt::NotificationBody(plat::qt::FromCp1252(line), row.serverReadsMarkup), row.body);
    }
}

// The same on the whole way, from the relay to the service on the bus.
TEST_F(NotificationTest, TheTextIsPlainTextAndAtMost200Characters) {
    const TextRow& row = kTextRows[0];
    fake.capabilities = QStringList{"body", "body-markup"};
    Start();
    peer.Send(row.text);
    ASSERT_TRUE(PumpUntilNotified(1));
    EXPECT_EQ(fake.Notifies().back().body, row.body);
}

TEST_F(NotificationTest, AClickBringsTheWindowForward) {
    Start();
    QWidget* frame = plat::qt::WidgetOf(window);
    for (bool minimised : {false, true}) {
        SCOPED_TRACE(minimised);
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere, 5000));
        if (minimised) frame->showMinimized();
        peer.Send("anna: hier");
        ASSERT_TRUE(PumpUntilNotified(minimised ? 2 : 1));
        // A click comes no sooner than the real delay after the text; the
        // window the text restored takes the focus again by then.
        if (minimised) Pump(NOTIFICATION_DELAY_MS);

        // Another notification's action, and another action, do nothing.
        QDBusMessage other = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
        other << fake.LastId() + 100 << QStringLiteral("default");
        service->send(other);
        QDBusMessage wrongKey = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
        wrongKey << fake.LastId() << QStringLiteral("anders");
        service->send(wrongKey);
        Pump(300);
        EXPECT_EQ(QApplication::activeWindow(), &elsewhere);

        QDBusMessage click = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
        click << fake.LastId() << QStringLiteral("default");
        service->send(click);
        EXPECT_TRUE(Pump(5000, [&] { return QApplication::activeWindow() == frame; }));
        EXPECT_FALSE(frame->isMinimized());
    }
}

struct Quiet {
    const char* name;
    bool popUp;
    bool notify;
    bool windowActive;
};
// Without it gtest would print the row as raw bytes, pointer included.
void PrintTo(const Quiet& row, std::ostream* out) { *out << row.name; }

class QuietNotification : public NotificationTest, public ::testing::WithParamInterface<Quiet> {};

TEST_P(QuietNotification, NoneWhileTheWindowIsActiveOrNotificationsAreOff) {
    Start(true, GetParam().popUp, GetParam().notify);
    if (GetParam().windowActive) {
        QWidget* frame = plat::qt::WidgetOf(window);
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame, 5000));
    }
    peer.Send("anna: still");
    Pump(kQuietMs);
    EXPECT_TRUE(fake.Notifies().empty());
    EXPECT_EQ(Log(), "anna: still");
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietNotification,
                         // Off with PopUp! on, which raises the window but tells nothing,
                         // and both off.
                         ::testing::Values(Quiet{"ActiveWindow", true, true, true},
                                           Quiet{"NotificationOff", true, false, false},
                                           Quiet{"BothOff", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationTest, ABusWithoutTheServiceShowsNothingAndTheProgramGoesOn) {
    Start(false);
    peer.Send("anna: eins");
    Pump(kQuietMs);
    peer.Send("bert: zwei");
    EXPECT_TRUE(Pump(5000, [&] { return Log() == "anna: eins\r\nbert: zwei"; }));
    Pump(kQuietMs);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(clientSocket, plat::INVALID_SOCKET);
}

// The notification does not depend on PopUp!, and it carries the sound only
// when Ton is ticked (and asks for silence otherwise).
class NotificationSound : public NotificationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NotificationSound, ComesWithPopUpOffAndCarriesTheSoundOnlyWithTon) {
    const bool sound = GetParam();
    Start(true, false, true, sound);
    peer.Send("anna: leise?");
    ASSERT_TRUE(PumpUntilNotified(1));
    const NotifyCall call = fake.Notifies().front();
    EXPECT_EQ(call.body, "anna: leise?");
    EXPECT_EQ(call.hints.value("sound-name").toString(), sound ? "message-new-instant" : "");
    EXPECT_EQ(call.hints.value("suppress-sound").toBool(), !sound);
    // Not raised: the user's window is still the active one.
    EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Ton, NotificationSound, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "On" : "Off"); });

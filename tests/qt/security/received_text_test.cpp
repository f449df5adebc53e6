// What arrives from the network is only ever shown, as the characters it
// is: markup stays text, control characters change nothing else in the log,
// links are not opened, nothing is run.
#include "support/relay_thread_host.h"

#include "app/program.h"
#include "client/connection.h"
#include "client/receiving.h"
#include "platform/qt/backend.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QUrl>


#include <string>
#include <vector>

using namespace plat;

namespace {

// Records every URL that something asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// Sends one left-button event synchronously, so the widget has handled it on return. The
// held-buttons argument is empty for a release, because by then the button is already up.
void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &event);
}

void Click(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Mouse(widget, QEvent::MouseButtonPress, at, modifiers);
    Mouse(widget, QEvent::MouseButtonRelease, at, modifiers);
}

// Follows the order Qt itself delivers: press, release, then a double-click event in place of the
// second press, then the last release.
void DoubleClick(QWidget* widget, QPoint at) {
    Click(widget, at);
    Mouse(widget, QEvent::MouseButtonDblClick, at, Qt::NoModifier);
    Mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoModifier);
}

void PressEnter(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

class ReceivedText : public ::testing::Test {
protected:
    // Builds the whole path for each test: relay first, then settings, then the window that
    // connects, then a second client whose texts the window will show. An ASSERT failing here
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        relaytest::InstallRecorder();
        serverState = ServerState::Running;
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        port = relaytest::StartRelay("0");
        ASSERT_NE(port, 0);
        StoreQuietStart();
        WriteSetting("PopUp!", FLAG_TRUE);
        logLength = 0;  // a fresh log, also after an earlier test in this process
        DiscardHeldText();
        window = CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
        ASSERT_NE(window, nullptr);
        SetDlgItemTextA(window, IDC_SERVER, "127.0.0.1");
        SetDlgItemTextA(window, IDC_PORT, std::to_string(port).c_str());
        // Sent, not posted: the connect handler has returned before clientSocket is checked on the
        // next line.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_CONNECT)));
        ASSERT_NE(clientSocket, INVALID_SOCKET);
        // The first log entry has to be in before the sender connects. A line break then means
        // that a second entry, for the sender's arrival, has followed. Without both waits an
        // arrival could land after a test has taken its copy of the log and spoil the exact
        // comparison.
        ASSERT_TRUE(plat::test::PumpMessages(5000, [&] { return !Log().empty(); }));
        ASSERT_TRUE(sender.Connect(port));
        ASSERT_TRUE(plat::test::PumpMessages(5000, [&] { return Log().find("\r\n") != std::string::npos; }));
        // A handler replaces the desktop's own opening for its scheme, so an attempt ends up in
        // urls and starts no browser or mail program. Schemes missing from this list would not be
        // recorded.
        for (const char* scheme : {"http", "https", "file", "mailto", "ftp", "smb"})
            QDesktopServices::setUrlHandler(scheme, &urls, "open");
    }

    // The URL handlers go first, while the urls they point to still exists. Both clients are
    // closed before the relay is stopped.
    void TearDown() override {
        for (const char* scheme : {"http", "https", "file", "mailto", "ftp", "smb"})
            QDesktopServices::unsetUrlHandler(scheme);
        if (clientSocket != INVALID_SOCKET) {
            // An event mask of 0 cancels the notifications, so that the window is not told about a
            // socket that is about to be closed.
            WSAAsyncSelect(clientSocket, window, WM_SOCKET_NOTIFY, 0);
            closesocket(clientSocket);
            clientSocket = INVALID_SOCKET;
        }
        sender.Close();
        EXPECT_TRUE(relaytest::StopRelay());
        WSACleanup();
    }

    std::string Log() {
        std::vector<char> buffer(1 << 16);
        // Returns the number of characters copied without the ending NUL, at most 65535 here. A
        // longer log would come back cut, and comparisons against its end would fail.
        const UINT length = GetDlgItemTextA(window, IDC_LOG, buffer.data(), static_cast<int>(buffer.size()));
        return std::string(buffer.data(), length);
    }

    // Sends texts through the relay and waits until the log ends with the last.
    void Receive(const std::vector<std::string>& texts) {
        // All texts go out in one send, each ended by a NUL. The list must not be empty, since the
        // wait looks at its last text.
        std::string bytes;
        for (const std::string& text : texts) bytes += text + '\0';
        ASSERT_TRUE(sender.Send(bytes));
        // The comparison uses the raw bytes, so the last text must be one that the log reads back
        // unchanged. A text with a lone CR, for example, may only stand earlier in the list.
        ASSERT_TRUE(plat::test::PumpMessages(5000, [&] {
            const std::string log = Log();
            return log.size() >= texts.back().size() &&
                   log.compare(log.size() - texts.back().size(), texts.back().size(), texts.back()) == 0;
        })) << Log();
    }

    // Null when the control is not backed by a QPlainTextEdit, which is why the tests assert on it
    // before use.
    QPlainTextEdit* LogWidget() { return qobject_cast<QPlainTextEdit*>(qt::WidgetOf(GetDlgItem(window, IDC_LOG))); }

    int port = 0;
    relaytest::RelayClient sender;
    HWND window = nullptr;
    UrlRecorder urls;
};

TEST_F(ReceivedText, MarkupIsShownAsTyped) {
    const std::vector<std::string> texts = {
        "<b>x</b> &amp; <img src=x>",
        "<a href=\"http://example.invalid/\">hier</a> <script>alert(1)</script>",
        "<html><body><table><tr><td>\xE4</td></tr></table></body></html>",
        "&lt;&#x41;&nbsp;&#0;",
    };
    // Holds the arrival entries, so that the log can be compared as a whole and not only at its
    // end.
    const std::string before = Log();
    Receive(texts);
    std::string expected = before;
    for (const std::string& text : texts) expected += "\r\n" + text;
    EXPECT_EQ(Log(), expected);

    QPlainTextEdit* log = LogWidget();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isReadOnly());
    // Qt's documents hold an embedded image or object as this one character, so its absence shows
    // that the img tag made none.
    EXPECT_FALSE(log->document()->toRawText().contains(QChar::ObjectReplacementCharacter)) << "an image or object";
    const QTextBlock last = log->document()->lastBlock();
    EXPECT_EQ(last.text(), qt::FromCp1252(texts.back().c_str()));
    for (QTextBlock block = log->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A fragment is a run of characters with one format, so visiting the fragments of each
            // block covers all the text in the log.
            const QTextCharFormat format = it.fragment().charFormat();
            EXPECT_FALSE(format.isAnchor() || format.isImageFormat() || format.fontWeight() > QFont::Normal)
                << "formatted text: " << it.fragment().text().toStdString();
        }
    EXPECT_TRUE(relaytest::Boxes().empty());
}

// Backspace, delete, escape sequences of terminals, form feed, vertical tab,
// a lone CR, the C1 controls of Windows-1252's gaps: each is a character of
// the line it arrived in. Earlier lines stay as they were and no text makes
// more lines than its CR LF pairs (and lone LFs) give.
TEST_F(ReceivedText, ControlCharactersAreCharactersOfTheirLine) {
    const std::string before = Log();
    QPlainTextEdit* log = LogWidget();
    ASSERT_NE(log, nullptr);
    // Also the number of the first block added later, since blocks are numbered from 0.
    const int linesBefore = log->document()->blockCount();
    const std::vector<std::string> texts = {
        "vorher",
        "\b\b\b\b\b\b\x7F\x7F weg?",
        "\x1B[2J\x1B[H\x1B]0;Titel\x07 Terminal",
        "eins\rzwei\fdrei\vvier\x1C\x1D\x1E\x1F f\xFCnf",
        "\x81\x8D\x8F\x90\x9D \x85 \xA0 \xAD ende",
    };
    Receive(texts);
    std::string expected = before;
    for (const std::string& text : texts) expected += "\r\n" + text;
    // The lone CR is shown by a stand-in, which reads back as what it shows.
    expected.replace(expected.find("eins\rzwei"), 9, "eins?zwei");
    EXPECT_EQ(Log(), expected);
    // None of the five texts contains an LF, so each must add exactly one block, even the one with
    // a CR, a form feed and a vertical tab inside.
    EXPECT_EQ(log->document()->blockCount(), linesBefore + static_cast<int>(texts.size()));
    // The next text starts with six backspaces, just enough to erase the six letters of this line
    // if they were obeyed.
    EXPECT_EQ(log->document()->findBlockByNumber(linesBefore).text(), QString("vorher"));
    // ESC ] 0 ; text BEL sets the window title in a terminal.
    EXPECT_FALSE(qt::WidgetOf(window)->windowTitle().contains("Titel"));
    EXPECT_TRUE(relaytest::Boxes().empty());
}

// Links and commands in received texts: clicking them opens nothing and
// nothing runs.
TEST_F(ReceivedText, LinksAreNotOpenedAndNothingIsRun) {
    // The process id keeps runs side by side from seeing each other's file.
    const std::string marker = "/tmp/plaudo-security-" + std::to_string(::getpid());
    const std::vector<std::string> texts = {
        "http://example.invalid/x https://example.invalid/ www.example.invalid",
        "file:///etc/passwd mailto:a@example.invalid ftp://example.invalid smb://host/share",
        "$(touch " + marker + ") `touch " + marker + "` ; touch " + marker + " | touch " + marker,
    };
    Receive(texts);
    QPlainTextEdit* log = LogWidget();
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->textInteractionFlags() & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard));

    // Click and double-click on each link, and press Enter there.
    for (const char* link : {"http://", "file://", "mailto:", "smb://"}) {
        // The plain text has one character per document position, so the index serves as a cursor
        // position as well.
        const int at = log->document()->toPlainText().indexOf(QLatin1String(link));
        ASSERT_GE(at, 0) << link;
        QTextCursor cursor(log->document());
        cursor.setPosition(at + 3);
        log->setTextCursor(cursor);
        // cursorRect is relative to the viewport, so the link must be scrolled into view before
        // its point is taken.
        log->ensureCursorVisible();
        const QPoint point = log->cursorRect(cursor).center();
        // Maps the point back to a text position. A click beside the link would open nothing
        // either, and the test would pass without having tried anything.
        const int hit = log->cursorForPosition(point).position();
        EXPECT_TRUE(hit >= at && hit <= at + 6) << link << ": the click would miss the link";
        // A scroll area gets its mouse events through its viewport, while keys go to the widget
        // itself.
        Click(log->viewport(), point);
        DoubleClick(log->viewport(), point);
        Click(log->viewport(), point, Qt::ControlModifier);
        PressEnter(log);
        // Gives anything the clicks have queued a chance to run before the checks.
        plat::test::PumpMessages(20);
    }
    // The message is built only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(urls.opened.empty()) << urls.opened.front().toString().toStdString();
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "something ran a received command";
    EXPECT_TRUE(relaytest::Boxes().empty());
}

}  // namespace

#include "received_text_test.moc"

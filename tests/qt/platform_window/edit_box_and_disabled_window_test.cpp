// The edit boxes' texts as the program reads them (a stand-in for a control
// character, words longer than a line), and the main window while the
// program has disabled it.
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <string>
#include <vector>

#include "window_fixture.h"

using namespace window_test;

namespace {

std::string LogText(HWND window) {
    std::vector<char> text(1 << 16);
    UINT length = GetDlgItemTextA(window, IDC_LOG, text.data(), static_cast<int>(text.size()));
    return std::string(text.data(), length);
}

LRESULT Log(HWND window, UINT message, WPARAM wParam, LPARAM lParam = 0) {
    return SendDlgItemMessageA(window, IDC_LOG, message, wParam, lParam);
}

}  // namespace

// The stand-in shown for a lone CR reads back as the character it is, which
// Windows-1252 lacks: what a user types or pastes is what the program gets.
TEST_F(MainWindowTest, TheStandInForALoneCarriageReturnReadsBackAsShown) {
    const QString standIn(QChar(0x240D));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, "a" + standIn + "b");
    QApplication::sendEvent(Control(IDC_INPUT), &press);
    Pump();
    QGuiApplication::clipboard()->setText("c" + standIn + "d");
    Key(IDC_INPUT, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(IDC_INPUT), "a?bc?d");

    SetDlgItemTextA(window, IDC_INPUT, "e\rf");
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(Control(IDC_INPUT))->toPlainText(), "e" + standIn + "f");
    EXPECT_EQ(Text(IDC_INPUT), "e?f");
}

// What the user types, pastes or composes into a box of the program is what
// Windows-1252 carries: a character it lacks shows as '?' at once, as it
// will arrive. A paste that does not fit is cut with EN_MAXTEXT (and the
// warning sound).
TEST_F(MainWindowTest, TheBoxesTakeOnlyWhatTheCodePageCarries) {
    auto shown = [this](int id) {
        QWidget* widget = Control(id);
        if (auto* box = qobject_cast<QPlainTextEdit*>(widget)) return box->toPlainText();
        return qobject_cast<QLineEdit*>(widget)->text();
    };
    const QString lacking = QString::fromUtf8("\u1E9E\u03A9\U0001F600\u4E2D");  // ẞ Ω an emoji and a Han character
    for (int id : {IDC_INPUT, IDC_SERVER}) {
        SCOPED_TRACE(id);
        SetDlgItemTextA(window, id, "");
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\u20AC") + lacking);
        QApplication::sendEvent(Control(id), &press);
        Pump();
        QGuiApplication::clipboard()->setText(lacking + QString::fromUtf8("\u00E4"));
        Key(id, Qt::Key_V, Qt::ControlModifier);
        QInputMethodEvent composed;
        composed.setCommitString(lacking);
        QApplication::sendEvent(Control(id), &composed);
        EXPECT_EQ(shown(id), QString::fromUtf8("\u20AC????????\u00E4????"));
        EXPECT_EQ(Text(id), "\x80????????\xE4????");

        received.clear();
        SetDlgItemTextA(window, id, "");
        SendDlgItemMessageA(window, id, EM_LIMITTEXT, 10, 0);
        QGuiApplication::clipboard()->setText("abcdefghijklmno");
        Key(id, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Text(id), "abcdefghij");
        EXPECT_EQ(CountCommands(id, EN_MAXTEXT), 1);
        SendDlgItemMessageA(window, id, EM_LIMITTEXT, 0, 0);
    }
}

// A long word breaks anywhere to fit the box; read back, counted, cut from
// the top and copied, it is the text as the program gave it.
TEST_F(MainWindowTest, LongWordsWrapAndStayTheTextTheyWere) {
    const std::string word(5000, 'w');
    std::string text = "kurz\r\n" + word + " ende";
    SetDlgItemTextA(window, IDC_LOG, text.c_str());
    const std::string more = "\r\n" + std::string(3000, 'v');
    Log(window, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    Log(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(more.c_str()));
    text += more;

    EXPECT_EQ(LogText(window), text);
    EXPECT_EQ(Log(window, WM_GETTEXTLENGTH, 0), static_cast<LRESULT>(text.size()));
    EXPECT_EQ(Log(window, EM_GETLINECOUNT, 0), 3);
    EXPECT_EQ(Log(window, EM_LINEINDEX, 1), 6);
    EXPECT_EQ(Log(window, EM_LINEINDEX, 2), static_cast<LRESULT>(6 + word.size() + 5 + 2));
    EXPECT_EQ(Log(window, EM_LINEINDEX, 3), -1);
    EXPECT_EQ(Log(window, EM_LINEFROMCHAR, 6 + 4999), 1);
    EXPECT_EQ(Log(window, EM_LINEFROMCHAR, 6 + word.size() + 7), 2);

    // Laid out, the long word takes several lines, none wider than the box.
    auto* box = qobject_cast<QPlainTextEdit*>(Control(IDC_LOG));
    test::PumpMessages(100);
    QTextBlock block = box->document()->findBlockByNumber(1);
    ASSERT_GT(block.layout()->lineCount(), 1);
    for (int i = 0; i < block.layout()->lineCount(); ++i)
        EXPECT_LE(block.layout()->lineAt(i).naturalTextWidth(), box->viewport()->width());

    Log(window, EM_SETSEL, 6, static_cast<LPARAM>(6 + word.size()));
    box->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), word);

    Log(window, EM_SETSEL, 0, Log(window, EM_LINEINDEX, 1));
    Log(window, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(""));
    EXPECT_EQ(LogText(window), text.substr(6));
}

// Disabled, the window takes no clicks, no keys and no close box, while its
// controls keep their own states; enabled again, it takes them.
TEST_F(MainWindowTest, ADisabledWindowTakesNoInput) {
    EXPECT_EQ(EnableWindow(window, FALSE), FALSE);
    EXPECT_FALSE(IsWindowEnabled(window));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, IDC_CONNECT)));
    received.clear();
    QTest::mouseClick(Control(IDC_CONNECT), Qt::LeftButton);
    QTest::keyClicks(Control(IDC_SERVER), "abc");
    Key(IDC_SERVER, Qt::Key_S, Qt::ControlModifier);
    frame->close();
    Pump();
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(Received_(WM_CLOSE));
    EXPECT_EQ(Text(IDC_SERVER), "");

    EXPECT_EQ(EnableWindow(window, TRUE), TRUE);
    QTest::mouseClick(Control(IDC_CONNECT), Qt::LeftButton);
    frame->close();
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{IDC_CONNECT, BN_CLICKED}}));
    EXPECT_TRUE(Received_(WM_CLOSE));
}

// Held, the window takes no clicks and no keys, but its close box; it
// stays enabled.
TEST_F(MainWindowTest, AHeldWindowTakesNoInputButItsClose) {
    ASSERT_TRUE(HoldUserInput(window, TRUE));
    EXPECT_TRUE(IsWindowEnabled(window));
    received.clear();
    QTest::mouseClick(Control(IDC_CONNECT), Qt::LeftButton);
    QTest::keyClicks(Control(IDC_SERVER), "abc");
    frame->close();
    Pump();
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(Received_(WM_CLOSE));
    EXPECT_EQ(Text(IDC_SERVER), "");

    ASSERT_TRUE(HoldUserInput(window, FALSE));
    QTest::keyClicks(Control(IDC_SERVER), "abc");
    Pump();
    EXPECT_EQ(Text(IDC_SERVER), "abc");
}

// The main window built from IDD_MAIN: its controls, creation order of the
// messages, the keyboard as the main loop serves it, texts and
// notifications.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <climits>

#include "window_fixture.h"

using namespace window_test;

namespace {

// Drives the main window from both sides: Win32-style calls act on handles and the Qt widgets
// behind them are inspected, or Qt input is simulated and the messages reaching the dialog
// procedure are checked. Those messages collect in the shared list received, from which Commands
// and CountCommands pick the commands as pairs of control id and notification code. Tests clear
// the list before a step whose messages they count, because earlier steps leave theirs in it.
QPlainTextEdit* Box(QWidget* widget) { return qobject_cast<QPlainTextEdit*>(widget); }

}  // namespace

TEST_F(MainWindowTest, ControlsOfTheTemplateExistWithTextsKindsAndStates) {
    struct Row {
        int id;
        const char* className;
        const char* text;
        bool enabled;
    };
    const Row rows[] = {
        {IDC_INPUT, "QPlainTextEdit", "", true},        {IDC_SEND, "QPushButton", "&Senden", false},
        {IDC_AUTOSEND, "QCheckBox", "&AutoSenden", true}, {IDC_LOG, "QPlainTextEdit", "", true},
        {IDC_SERVER_LABEL, "QLabel", "Server:", true},  {IDC_SERVER, "QLineEdit", "", true},
        {IDC_PORT_LABEL, "QLabel", "Port:", true},      {IDC_PORT, "QLineEdit", "", true},
        {IDC_CONNECT, "QPushButton", "&Verbinden", true}, {IDC_CLEAR, "QPushButton", "&L\xF6schen", true},
    };
    for (const Row& row : rows) {
        // Names the control in a failure message, since the same checks run for ten of them.
        SCOPED_TRACE(row.id);
        HWND control = GetDlgItem(window, row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetDlgCtrlID(control), row.id);
        EXPECT_TRUE(qt::WidgetOf(control)->inherits(row.className));
        // The ampersand that marks the underlined letter is part of the text and reads back
        // unchanged.
        EXPECT_EQ(Text(row.id), row.text);
        EXPECT_EQ(IsWindowEnabled(control), row.enabled ? TRUE : FALSE);
        EXPECT_TRUE(qt::WidgetOf(control)->isVisible());
        // Two levels up: the controls sit in an inner widget of the frame, not directly in the
        // frame, which also holds the menu bar.
        EXPECT_EQ(qt::WidgetOf(control)->parentWidget()->parentWidget(), frame);
    }
    EXPECT_EQ(frame->windowTitle(), "Plaudo V1.0.01");
    EXPECT_TRUE(Box(Control(IDC_LOG))->isReadOnly());
    EXPECT_EQ(Box(Control(IDC_LOG))->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(Box(Control(IDC_INPUT))->isReadOnly());
    EXPECT_EQ(Box(Control(IDC_INPUT))->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // An id that no control has gives null.
    EXPECT_EQ(GetDlgItem(window, 4711), nullptr);

    // The menu: two pop-ups and the grayed decoration, which never fires.
    QMenuBar* bar = frame->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QList<QAction*> top = bar->actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), "&Datei");
    ASSERT_EQ(top[0]->menu()->actions().size(), 3);
    EXPECT_EQ(top[0]->menu()->actions()[0]->text(), "&Einstellungen...");
    EXPECT_TRUE(top[0]->menu()->actions()[1]->isSeparator());
    EXPECT_EQ(top[0]->menu()->actions()[2]->text(), "&Beenden\tALT+F4");
    EXPECT_EQ(top[1]->menu()->actions()[0]->text(), "&Info");
    EXPECT_FALSE(top[2]->isEnabled());
    top[0]->menu()->actions()[2]->trigger();
    // Triggering a disabled action does nothing, so the list below holds the quit command alone.
    top[2]->trigger();
    // The second number is the notification code: 0 marks a command from a menu, 1 one from an
    // accelerator.
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{IDM_QUIT, 0}}));
}

TEST(MainWindowCreation, InitDialogComesFirstBeforeTheWindowIsShownThenTheFirstSize) {
    // This test does not use the fixture, as it has to see the messages of creation itself; the
    // list may still hold those of an earlier test.
    received.clear();
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, RecordingProc, 42);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].message, WM_INITDIALOG);
    EXPECT_EQ(received[0].window, window);
    // The last argument of the creation call arrives as the lParam of WM_INITDIALOG.
    EXPECT_EQ(received[0].lParam, 42);
    // Visibility was noted when the message arrived. Asking the widget now would give true, as the
    // next line shows.
    EXPECT_FALSE(received[0].windowVisible);
    EXPECT_TRUE(qt::WidgetOf(window)->isVisible());

    // WM_SIZE carries the client area below the menu bar.
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    // Finds the first WM_SIZE, whose lParam packs the width into the low word and the height into
    // the high word.
    auto size = std::find_if(received.begin(), received.end(), [](const Received& r) { return r.message == WM_SIZE; });
    ASSERT_NE(size, received.end());
    EXPECT_TRUE(size->windowVisible);
    EXPECT_EQ(LOWORD(size->lParam), client.right);
    EXPECT_EQ(HIWORD(size->lParam), client.bottom);
    RECT outer;
    ASSERT_TRUE(GetWindowRect(window, &outer));
    EXPECT_GT(outer.bottom - outer.top, client.bottom);  // the menu bar is outside the client area

    // The smallest window is 250 x 200 outer pixels, as the procedure's
    // WM_SIZING rule says.
    QWidget* frame = qt::WidgetOf(window);
    // Qt's minimum size excludes the window frame, so the frame's share is added before comparing.
    // With a frame adding 8 x 30 pixels, for example, the widget's own minimum would have to be
    // 242 x 170.
    QSize extra = frame->frameGeometry().size() - frame->geometry().size();
    EXPECT_EQ(frame->minimumSize() + extra, QSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT));
    // Once a window manager has framed the window, the frame counts too.
    test::PumpMessages(300);
    extra = frame->frameGeometry().size() - frame->geometry().size();
    EXPECT_EQ(frame->minimumSize() + extra, QSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT));
}

TEST_F(MainWindowTest, CloseBoxSendsCloseAndLeavesTheWindowOpen) {
    // Closing through Qt must only produce the message; whether the window goes away is left to
    // the dialog procedure.
    frame->close();
    EXPECT_TRUE(Received_(WM_CLOSE));
    EXPECT_TRUE(frame->isVisible());
    received.clear();
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), FALSE);
    EXPECT_TRUE(Received_(WM_CLOSE));
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(MainWindowTest, AcceleratorsReachTheProcedureFromEveryFocusableControl) {
    const int controls[] = {IDC_INPUT, IDC_LOG, IDC_SERVER, IDC_PORT, IDC_CONNECT, IDC_CLEAR, IDC_AUTOSEND};
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_A, IDC_AUTOSEND}, {Qt::Key_L, IDC_CLEAR}, {Qt::Key_S, IDC_SEND}};
    for (int id : controls) {
        for (auto [key, command] : keys) {
            for (Qt::KeyboardModifiers shift : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
                SCOPED_TRACE(testing::Message() << "control " << id << " key " << key << " shift " << (shift != 0));
                received.clear();
                Key(id, key, Qt::ControlModifier | shift);
                // Exactly one command may arrive, so the control with the focus must not also
                // react, for example by typing the letter and reporting a change. Ctrl+S arrives
                // although the send button starts out disabled.
                EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{command, 1}}));
            }
        }
    }
    // Alt+Ctrl+S is no accelerator; without a table nothing is translated.
    received.clear();
    Key(IDC_SERVER, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(Control(IDC_SERVER), Qt::Key_S, Qt::ControlModifier);
    test::PumpMessages(2000, [] { return true; });
    EXPECT_EQ(CountCommands(IDC_SEND, 1), 0);
}

TEST_F(MainWindowTest, CtrlADoesNotSelectAllNorTickTheBox) {
    // The boxes need text, since selecting all of an empty box would leave no trace.
    SetDlgItemTextA(window, IDC_INPUT, "Hallo");
    SetDlgItemTextA(window, IDC_SERVER, "localhost");
    for (int id : {IDC_INPUT, IDC_SERVER, IDC_AUTOSEND}) {
        received.clear();
        Key(id, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(CountCommands(IDC_AUTOSEND, 1), 1);
    }
    EXPECT_FALSE(Box(Control(IDC_INPUT))->textCursor().hasSelection());
    EXPECT_FALSE(qobject_cast<QLineEdit*>(Control(IDC_SERVER))->hasSelectedText());
    // The accelerator sends a command but is no click, so the box does not tick itself.
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(MainWindowTest, EnterAndTabAreOrdinaryKeys) {
    SetFocus(GetDlgItem(window, IDC_INPUT));
    // Maps letters to key codes by their distance from 'a': 'b' gives Key_A + 1.
    for (char c : std::string("ab")) Key(IDC_INPUT, Qt::Key(Qt::Key_A + (c - 'a')));
    Key(IDC_INPUT, Qt::Key_Return);
    Key(IDC_INPUT, Qt::Key_Tab);
    Key(IDC_INPUT, Qt::Key_C);
    // Return reads back as CR LF, and Tab is inserted as a character instead of moving the focus.
    EXPECT_EQ(Text(IDC_INPUT), "ab\r\n\tc");
    EXPECT_EQ(GetFocus(), GetDlgItem(window, IDC_INPUT));

    // Enter, Esc and Tab elsewhere: no command, no focus change, nothing typed.
    SetDlgItemTextA(window, IDC_SERVER, "host");
    SetDlgItemTextA(window, IDC_PORT, "2048");
    for (int id : {IDC_SERVER, IDC_PORT, IDC_CONNECT, IDC_LOG}) {
        SCOPED_TRACE(id);
        SetFocus(GetDlgItem(window, id));
        received.clear();
        // Return and Enter are separate keys in Qt, the latter on the keypad; Backtab is what
        // Shift+Tab produces.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Backtab}) Key(id, key);
        EXPECT_TRUE(Commands().empty());
        EXPECT_FALSE(Received_(WM_CLOSE));
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(frame->focusWidget(), Control(id));
    }
    EXPECT_EQ(Text(IDC_SERVER), "host");
    EXPECT_EQ(Text(IDC_PORT), "2048");
    EXPECT_EQ(Text(IDC_LOG), "");
}

TEST_F(MainWindowTest, UnderlinedLettersHaveNoKeyEffectButTheMenuBarKeysWork) {
    // With the button disabled, Alt+S could have no effect for that reason alone and the test
    // would prove nothing.
    EnableWindow(GetDlgItem(window, IDC_SEND), TRUE);
    received.clear();
    for (Qt::Key key : {Qt::Key_S, Qt::Key_A, Qt::Key_V, Qt::Key_L}) Key(IDC_INPUT, key, Qt::AltModifier);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(Text(IDC_INPUT), "");

    QTest::keyClick(Control(IDC_INPUT), Qt::Key_D, Qt::AltModifier);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->inherits("QMenu"));
    // Closes the menu, which would otherwise keep taking the input.
    QTest::keyClick(popup, Qt::Key_Escape);
}

TEST_F(MainWindowTest, TypingNotifiesAndProgramTextOfAMultiLineBoxDoesNot) {
    Key(IDC_INPUT, Qt::Key_X);
    EXPECT_EQ(CountCommands(IDC_INPUT, EN_UPDATE), 1);
    EXPECT_EQ(CountCommands(IDC_INPUT, EN_CHANGE), 1);

    received.clear();
    SetDlgItemTextA(window, IDC_INPUT, "vom Programm");
    // Start and end of -1 leave nothing selected and, as the text below shows, put the insertion
    // at the end.
    SendDlgItemMessageA(window, IDC_INPUT, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendDlgItemMessageA(window, IDC_INPUT, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(" und mehr"));
    SetDlgItemTextA(window, IDC_LOG, "Log");
    // Neither setting the text nor replacing a selection from the program reports a change.
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Text(IDC_INPUT), "vom Programm und mehr");

    // A single-line box notifies on program text, as Win32 does.
    SetDlgItemTextA(window, IDC_SERVER, "host");
    EXPECT_EQ(CountCommands(IDC_SERVER, EN_CHANGE), 1);

    // Paste and undo are user edits too.
    received.clear();
    QGuiApplication::clipboard()->setText("dazu");
    Key(IDC_INPUT, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(IDC_INPUT), "vom Programm und mehrdazu");
    Key(IDC_INPUT, Qt::Key_Z, Qt::ControlModifier);
    // One change for the paste and one for the undo.
    EXPECT_EQ(CountCommands(IDC_INPUT, EN_CHANGE), 2);

    // Focus changes.
    SetFocus(GetDlgItem(window, IDC_INPUT));
    received.clear();
    // Returns the control that had the focus before.
    HWND previous = SetFocus(GetDlgItem(window, IDC_PORT));
    EXPECT_EQ(previous, GetDlgItem(window, IDC_INPUT));
    EXPECT_EQ(CountCommands(IDC_INPUT, EN_KILLFOCUS), 1);
    EXPECT_EQ(CountCommands(IDC_PORT, EN_SETFOCUS), 1);
}

TEST_F(MainWindowTest, ClicksSendBnClickedAndTheCheckBoxTicksItself) {
    EnableWindow(GetDlgItem(window, IDC_SEND), TRUE);
    QTest::mouseClick(Control(IDC_SEND), Qt::LeftButton);
    QTest::mouseClick(Control(IDC_AUTOSEND), Qt::LeftButton);
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{IDC_SEND, BN_CLICKED}, {IDC_AUTOSEND, BN_CLICKED}}));
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_CHECKED);
    received.clear();
    SendDlgItemMessageA(window, IDC_AUTOSEND, BM_SETCHECK, BST_UNCHECKED, 0);
    // Setting the state from the program changes it without a command.
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(Commands().empty());
    // The result tells whether the window was disabled before, not whether the call succeeded:
    // FALSE the first time, TRUE once it is already disabled.
    EXPECT_EQ(EnableWindow(GetDlgItem(window, IDC_SEND), FALSE), FALSE);
    EXPECT_EQ(EnableWindow(GetDlgItem(window, IDC_SEND), FALSE), TRUE);
    QTest::mouseClick(Control(IDC_SEND), Qt::LeftButton);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(MainWindowTest, TextsCrossAsWindows1252WithCrLfLineBreaks) {
    // Follows a text through three forms: the Windows-1252 bytes given, what Qt displays, and the
    // bytes read back. The last differs from the first where line breaks are normalised, as for
    // the single LF in the first row.
    struct Row {
        int id;
        const char* given;
        QString shown;
        const char* readBack;
    };
    const Row rows[] = {
        {IDC_INPUT, "eins\r\nzwei\ndrei", "eins\nzwei\ndrei", "eins\r\nzwei\r\ndrei"},
        // A lone CR is shown by a stand-in, which reads back as what it is.
        {IDC_LOG, "a\rb\r\n", QString("a") + QChar(0x240D) + "b\n", "a?b\r\n"},
        {IDC_SERVER, "Gr\xFC\xDF \x80 \xE4\xF6\xFC", QString::fromUtf8("Grüß € äöü"), "Gr\xFC\xDF \x80 \xE4\xF6\xFC"},
        {IDC_INPUT, "\x80\r\n\xC4", QString::fromUtf8("€\nÄ"), "\x80\r\n\xC4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        ASSERT_TRUE(SetDlgItemTextA(window, row.id, row.given));
        QWidget* widget = Control(row.id);
        // Box gives null for anything but a multi-line box, in which case the widget is a
        // single-line one.
        QString shown = Box(widget) ? Box(widget)->toPlainText() : qobject_cast<QLineEdit*>(widget)->text();
        // The raw text separates paragraphs with U+2029, which is turned into a line feed for the
        // comparison.
        if (row.id == IDC_LOG) shown = Box(widget)->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(Text(row.id), row.readBack);
        // The length counts the bytes that would be read, not Qt's characters: the first row has
        // 14 characters but 16 bytes, as each of its two line breaks counts twice.
        EXPECT_EQ(SendDlgItemMessageA(window, row.id, WM_GETTEXTLENGTH, 0, 0),
                  static_cast<LRESULT>(std::string(row.readBack).size()));
    }

    // What the user enters: characters the code page lacks become '?'.
    Box(Control(IDC_INPUT))->setPlainText(QString::fromUtf8("Жx€\n😀"));
    // The emoji takes two UTF-16 units in Qt but must yield a single question mark.
    EXPECT_EQ(Text(IDC_INPUT), "?x\x80\r\n?");
    qobject_cast<QLineEdit*>(Control(IDC_PORT))->setText(QString::fromUtf8("ä→"));
    EXPECT_EQ(Text(IDC_PORT), "\xE4?");

    // The count includes the terminator.
    SetDlgItemTextA(window, IDC_SERVER, "abcdef");
    char text[4] = {'x', 'x', 'x', 'x'};
    // A count of 4 leaves room for three characters, and the result does not count the terminator.
    EXPECT_EQ(GetDlgItemTextA(window, IDC_SERVER, text, 4), 3u);
    EXPECT_STREQ(text, "abc");
    // With a count of 1 only the terminator fits; the text becomes empty and the result is 0.
    EXPECT_EQ(GetDlgItemTextA(window, IDC_SERVER, text, 1), 0u);
    EXPECT_STREQ(text, "");
}

TEST_F(MainWindowTest, MarkupIsShownAsPlainText) {
    const char* markup = "<b>fett</b> &amp; <a href='x'>Link</a>";
    for (int id : {IDC_SERVER_LABEL, IDC_CONNECT, IDC_AUTOSEND, IDC_LOG, IDC_SERVER}) {
        SCOPED_TRACE(id);
        SetDlgItemTextA(window, id, markup);
        // The entity &amp; must stay five characters and not turn into a single ampersand.
        EXPECT_EQ(Text(id), markup);
    }
    auto* label = qobject_cast<QLabel*>(Control(IDC_SERVER_LABEL));
    // By default a QLabel guesses whether its text is rich text, so the format has to be fixed
    // explicitly.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), markup);
    EXPECT_EQ(Box(Control(IDC_LOG))->toPlainText(), markup);
}

TEST_F(MainWindowTest, TypingLimitsLimitTypingAndPastingOnly) {
    PostMessageA(GetDlgItem(window, IDC_INPUT), EM_LIMITTEXT, 5, 0);
    PostMessageA(GetDlgItem(window, IDC_SERVER), EM_LIMITTEXT, 3, 0);
    // The limits were posted, not sent, so they take effect only when the queue is processed.
    Pump();
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C, Qt::Key_Return, Qt::Key_D, Qt::Key_E}) {
        Key(IDC_INPUT, key);
        Key(IDC_SERVER, key);
    }
    // Three letters and a line break of 2 reach the limit of 5, so D and E are dropped.
    EXPECT_EQ(Text(IDC_INPUT), "abc\r\n");  // the line break counts 2, nothing more fits
    EXPECT_EQ(Text(IDC_SERVER), "abc");

    SetDlgItemTextA(window, IDC_SERVER, "longer than three");
    SetDlgItemTextA(window, IDC_INPUT, "a");
    // Text set by the program ignores the limit of 3.
    EXPECT_EQ(Text(IDC_SERVER), "longer than three");
    QGuiApplication::clipboard()->setText("12345678");
    Key(IDC_INPUT, Qt::Key_End);
    Key(IDC_INPUT, Qt::Key_V, Qt::ControlModifier);
    // One character is present, so four of the eight pasted ones still fit into 5.
    EXPECT_EQ(Text(IDC_INPUT), "a1234");
    Key(IDC_SERVER, Qt::Key_Backspace);  // shortening an over-long text still works
    EXPECT_EQ(Text(IDC_SERVER), "longer than thre");
    SetDlgItemTextA(window, IDC_SERVER, "x");
    Key(IDC_SERVER, Qt::Key_End);
    Key(IDC_SERVER, Qt::Key_V, Qt::ControlModifier);
    // Here the limit is 3: "x" and two pasted characters.
    EXPECT_EQ(Text(IDC_SERVER), "x12");
}

TEST_F(MainWindowTest, TheLogAppendsAtTheEndAndScrollsToTheLastLine) {
    SetDlgItemTextA(window, IDC_LOG, "erste");
    std::string expected = "erste";
    for (int i = 0; i < 200; ++i) {
        std::string line = "\r\nZeile " + std::to_string(i);
        // Moves the insertion point to the end before each line, so that the following replacement
        // appends.
        SendDlgItemMessageA(window, IDC_LOG, EM_SETSEL, static_cast<WPARAM>(-1), -1);
        SendDlgItemMessageA(window, IDC_LOG, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(line.c_str()));
        expected += line;
    }
    // The text has 5 + 10 * 9 + 90 * 10 + 100 * 11 = 2095 bytes, since each line adds CR LF, six
    // characters and its digits. That is still below the 4095 at which the expected size is
    // capped.
    EXPECT_EQ(Text(IDC_LOG).size(), std::min<size_t>(expected.size(), 4095));
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_LOG, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(expected.size()));
    // Caret at (length, length), then replacing all.
    auto length = static_cast<WPARAM>(expected.size());
    SendDlgItemMessageA(window, IDC_LOG, EM_SETSEL, length, static_cast<LPARAM>(length));
    SendDlgItemMessageA(window, IDC_LOG, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("!"));
    QScrollBar* bar = Box(Control(IDC_LOG))->verticalScrollBar();
    // Asks for far more lines than there are; scrolling has to stop at the last one.
    SendDlgItemMessageA(window, IDC_LOG, EM_LINESCROLL, 0, INT_MAX);
    test::PumpMessages(50);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // One byte more for the terminator, which then is the last character of the string.
    std::string all(static_cast<size_t>(SendDlgItemMessageA(window, IDC_LOG, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    GetDlgItemTextA(window, IDC_LOG, all.data(), static_cast<int>(all.size()));
    // Skips that terminator: the four characters before it are the end of the log.
    EXPECT_EQ(all.substr(all.size() - 5, 4), "199!");

    // From 0 to -1 selects the whole text, so the replacement leaves only the new one.
    SendDlgItemMessageA(window, IDC_LOG, EM_SETSEL, 0, -1);
    SendDlgItemMessageA(window, IDC_LOG, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("neu"));
    EXPECT_EQ(Text(IDC_LOG), "neu");
}

TEST_F(MainWindowTest, MoveWindowTakesClientPixelsAndNegativeSizesAsZero) {
    std::vector<std::array<int, 4>> observed;
    test::SetMoveWindowObserver([&](HWND, int x, int y, int w, int h) { observed.push_back({x, y, w, h}); });
    MoveWindow(GetDlgItem(window, IDC_LOG), 5, 26, -40, 114, TRUE);
    // Removes the observer before the vector it captured by reference goes out of scope.
    test::SetMoveWindowObserver({});
    // The observer sees the width as it was passed, -40, while the control itself ends up with 0.
    EXPECT_EQ(observed, (std::vector<std::array<int, 4>>{{5, 26, -40, 114}}));
    EXPECT_EQ(Control(IDC_LOG)->geometry(), QRect(5, 26, 0, 114));
    RECT rect;
    GetClientRect(GetDlgItem(window, IDC_LOG), &rect);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 114);
}

TEST_F(MainWindowTest, MinimisingAndRestoringReportTheClientSizeAndTheIconIsSet) {
    RECT client;
    // Taken before minimising, as the size to be reported after restoring.
    GetClientRect(window, &client);
    received.clear();
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window));
    ASSERT_TRUE(Received_(WM_SIZE));
    // While minimised, the client area is reported as 0 x 0. The size has to be the last message
    // recorded, here and after restoring.
    EXPECT_EQ(received.back().lParam, 0);
    received.clear();
    EXPECT_TRUE(OpenIcon(window));
    EXPECT_FALSE(IsIconic(window));
    ASSERT_TRUE(Received_(WM_SIZE));
    EXPECT_EQ(received.back().lParam, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));

    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_APPICON));
    // The result is the icon set before: none the first time, and the loaded one when it is
    // removed below.
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_FALSE(frame->windowIcon().isNull());
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
}

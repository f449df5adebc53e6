// The main window built from IDD_MAIN as the toolkit's widgets: its
// controls, creation order of the messages, texts as shown, scrolling,
// sizes and the icon. (Its input as the main loop serves it is tested on
// every backend, in tests/main_window.)
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <climits>

#include "window_fixture.h"

using namespace window_test;

namespace {

// The tests build the main window from its template and check it from two sides: through Windows
// messages and calls on handles, and through the toolkit's widgets behind the same handles. The
// dialog procedure records what it receives in a shared list, which tests clear just before the
// step they look at. Texts cross between Windows-1252 with CR LF on the message side and Unicode
// with plain line feeds in the widgets. This helper gives null for a widget that is not a
// multi-line box, which the text test uses to tell the box kinds apart.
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
        SCOPED_TRACE(row.id);
        HWND control = GetDlgItem(window, row.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetDlgCtrlID(control), row.id);
        EXPECT_TRUE(qt::WidgetOf(control)->inherits(row.className));
        EXPECT_EQ(Text(row.id), row.text);
        EXPECT_EQ(IsWindowEnabled(control), row.enabled ? TRUE : FALSE);
        EXPECT_TRUE(qt::WidgetOf(control)->isVisible());
        // The controls sit in a widget between them and the window, so the window is two parents
        // up.
        EXPECT_EQ(qt::WidgetOf(control)->parentWidget()->parentWidget(), frame);
    }
    EXPECT_EQ(frame->windowTitle(), "Plaudo V1.0.01");
    EXPECT_TRUE(Box(Control(IDC_LOG))->isReadOnly());
    EXPECT_EQ(Box(Control(IDC_LOG))->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(Box(Control(IDC_INPUT))->isReadOnly());
    EXPECT_EQ(Box(Control(IDC_INPUT))->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // An id that the template does not hold gives null, not some other control.
    EXPECT_EQ(GetDlgItem(window, 4711), nullptr);

    // The menu: two pop-ups and the grayed decoration, which never fires.
    QMenuBar* bar = frame->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    QList<QAction*> top = bar->actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), "&Datei");
    // The separator counts as an action, so the five entries are four commands and one line, and
    // "Beenden" has index 4.
    ASSERT_EQ(top[0]->menu()->actions().size(), 5);
    EXPECT_EQ(top[0]->menu()->actions()[0]->text(), "Server &suchen...");
    EXPECT_EQ(top[0]->menu()->actions()[1]->text(), "&Verlauf speichern...");
    EXPECT_EQ(top[0]->menu()->actions()[2]->text(), "&Einstellungen...");
    EXPECT_TRUE(top[0]->menu()->actions()[3]->isSeparator());
    EXPECT_EQ(top[0]->menu()->actions()[4]->text(), "&Beenden\tALT+F4");
    EXPECT_EQ(top[1]->menu()->actions()[0]->text(), "&Info");
    EXPECT_FALSE(top[2]->isEnabled());
    top[0]->menu()->actions()[4]->trigger();
    top[2]->trigger();
    // Both actions were triggered, but a disabled action emits nothing, so only the quit command
    // arrives, with 0 as the notification code of a menu.
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{IDM_QUIT, 0}}));
}

TEST(MainWindowCreation, InitDialogComesFirstBeforeTheWindowIsShownThenTheFirstSize) {
    // The list is shared with the other tests, and this one reads its very first entry, so older
    // messages have to go before the window is created.
    received.clear();
    HWND window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, RecordingProc, 42);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received[0].message, WM_INITDIALOG);
    EXPECT_EQ(received[0].window, window);
    // The 42 is the last argument of CreateDialogParamA, which must reach the procedure unchanged.
    EXPECT_EQ(received[0].lParam, 42);
    EXPECT_FALSE(received[0].windowVisible);
    EXPECT_TRUE(qt::WidgetOf(window)->isVisible());

    // WM_SIZE carries the client area below the menu bar.
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    // This takes the first WM_SIZE after creation; its width is in the low word of lParam and its
    // height in the high word.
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
    // The toolkit's minimum size leaves the window frame out, while the rule is about outer
    // pixels, so the frame's share is added. With a frame of 10 x 30 pixels the minimum would have
    // to be 240 x 170 to give 250 x 200.
    QSize extra = frame->frameGeometry().size() - frame->geometry().size();
    EXPECT_EQ(frame->minimumSize() + extra, QSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT));
    // Once a window manager has framed the window, the frame counts too.
    test::PumpMessages(300);
    // The frame's share is measured anew, as it may have been zero before the window manager
    // acted; the minimum must have followed the change.
    extra = frame->frameGeometry().size() - frame->geometry().size();
    EXPECT_EQ(frame->minimumSize() + extra, QSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT));
}

// The keypad's Enter is an ordinary key too (the other keys of the kind are
// in tests/main_window).
TEST_F(MainWindowTest, KeypadEnterIsAnOrdinaryKey) {
    SetDlgItemTextA(window, IDC_SERVER, "host");
    SetDlgItemTextA(window, IDC_PORT, "2048");
    // A button, a read-only box and two single-line boxes are tried: Enter must neither press the
    // button, nor send a command, nor move the focus, nor alter a text.
    for (int id : {IDC_SERVER, IDC_PORT, IDC_CONNECT, IDC_LOG}) {
        SCOPED_TRACE(id);
        SetFocus(GetDlgItem(window, id));
        // SetFocus may itself cause notifications, so the list is cleared after it and before the
        // key.
        received.clear();
        Key(id, Qt::Key_Enter);
        EXPECT_TRUE(Commands().empty());
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(frame->focusWidget(), Control(id));
    }
    EXPECT_EQ(Text(IDC_SERVER), "host");
    EXPECT_EQ(Text(IDC_PORT), "2048");
    EXPECT_EQ(Text(IDC_LOG), "");
}

// Once the keyboard has been used in the window, the buttons and the check
// box show the style's focus frame where the focus is, as in the settings
// dialog; before, as in Windows, they do not.
TEST_F(MainWindowTest, TheFocusFrameShowsOnceTheKeyboardIsUsed) {
    // Gives a picture of one control while the focus is on the same or another one, so that two
    // pictures of the same control differ only by what the focus changes.
    auto look = [this](int id, int focus) {
        SetFocus(GetDlgItem(window, focus));
        return Control(id)->grab().toImage();
    };
    // This comparison has to come before the first key press in the window, since afterwards the
    // frames stay switched on.
    for (int id : {IDC_CONNECT, IDC_CLEAR, IDC_AUTOSEND}) EXPECT_EQ(look(id, id), look(id, IDC_SERVER)) << id;
    // Shift alone counts as use of the keyboard and enters no text.
    Key(IDC_SERVER, Qt::Key_Shift);
    for (int id : {IDC_CONNECT, IDC_CLEAR, IDC_AUTOSEND}) EXPECT_NE(look(id, id), look(id, IDC_SERVER)) << id;
}

TEST_F(MainWindowTest, TheMenuBarKeysWork) {
    // Alt+D is the mnemonic of "&Datei", pressed while the focus is in the input box.
    QTest::keyClick(Control(IDC_INPUT), Qt::Key_D, Qt::AltModifier);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->inherits("QMenu"));
    QTest::keyClick(popup, Qt::Key_Escape);
    // The first menu must be gone before F10 is tried, or the wait below would end at once on the
    // old pop-up.
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);

    // F10, as the main loop passes it on, opens the first menu.
    QTest::keyClick(Control(IDC_INPUT), Qt::Key_F10);
    // The menu need not be open when keyClick returns, so messages are pumped until a pop-up shows
    // or the time is up.
    test::PumpMessages(2000, [] { return QApplication::activePopupWidget() != nullptr; });
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "&Datei");
    QTest::keyClick(menu, Qt::Key_Escape);
}

// Each row is set through the handle, compared in the widget and read back through the handle.
// What is read back may differ from what was given: a lone line feed comes back as CR LF.
TEST_F(MainWindowTest, TextsCrossAsWindows1252WithCrLfLineBreaks) {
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
        QString shown = Box(widget) ? Box(widget)->toPlainText() : qobject_cast<QLineEdit*>(widget)->text();
        if (row.id == IDC_LOG) shown = Box(widget)->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(Text(row.id), row.readBack);
        // The length message must agree with the text as read back, not as given. The first row is
        // given with 15 bytes but counts 16, because its lone line feed became CR LF.
        EXPECT_EQ(SendDlgItemMessageA(window, row.id, WM_GETTEXTLENGTH, 0, 0),
                  static_cast<LRESULT>(std::string(row.readBack).size()));
    }

    // What the user enters: characters the code page lacks become '?'.
    Box(Control(IDC_INPUT))->setPlainText(QString::fromUtf8("Жx€\n😀"));
    // The emoji takes two UTF-16 units but becomes a single '?', so the conversion goes by
    // character and not by unit. The euro sign is in the code page, as 0x80.
    EXPECT_EQ(Text(IDC_INPUT), "?x\x80\r\n?");
    qobject_cast<QLineEdit*>(Control(IDC_PORT))->setText(QString::fromUtf8("ä→"));
    EXPECT_EQ(Text(IDC_PORT), "\xE4?");

    // The count includes the terminator.
    SetDlgItemTextA(window, IDC_SERVER, "abcdef");
    char text[4] = {'x', 'x', 'x', 'x'};
    // A size of 4 leaves room for three characters and the terminator, and 3 is returned. A size
    // of 1 leaves room for the terminator only, which gives 0 and an empty text.
    EXPECT_EQ(GetDlgItemTextA(window, IDC_SERVER, text, 4), 3u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(GetDlgItemTextA(window, IDC_SERVER, text, 1), 0u);
    EXPECT_STREQ(text, "");
}

TEST_F(MainWindowTest, MarkupIsShownAsPlainText) {
    // The string holds tags, an entity and a link, so a widget that guessed rich text would show
    // something other than these characters.
    const char* markup = "<b>fett</b> &amp; <a href='x'>Link</a>";
    for (int id : {IDC_SERVER_LABEL, IDC_CONNECT, IDC_AUTOSEND, IDC_LOG, IDC_SERVER}) {
        SCOPED_TRACE(id);
        SetDlgItemTextA(window, id, markup);
        EXPECT_EQ(Text(id), markup);
    }
    auto* label = qobject_cast<QLabel*>(Control(IDC_SERVER_LABEL));
    // The format is checked as well as the text, because a label's text() returns the same source
    // string even when it is drawn as rich text.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), markup);
    EXPECT_EQ(Box(Control(IDC_LOG))->toPlainText(), markup);
}

TEST_F(MainWindowTest, TheLogAppendsAtTheEndAndScrollsToTheLastLine) {
    SetDlgItemTextA(window, IDC_LOG, "erste");
    std::string expected = "erste";
    for (int i = 0; i < 200; ++i) {
        std::string line = "\r\nZeile " + std::to_string(i);
        // A start of -1 leaves nothing selected, and the line that follows must then go to the end
        // without replacing anything.
        SendDlgItemMessageA(window, IDC_LOG, EM_SETSEL, static_cast<WPARAM>(-1), -1);
        SendDlgItemMessageA(window, IDC_LOG, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(line.c_str()));
        expected += line;
    }
    // Text is taken to give at most 4095 characters. Here the whole is 5 + 10 * 9 + 90 * 10 + 100
    // * 11 = 2095, so the limit is not reached and both counts agree.
    EXPECT_EQ(Text(IDC_LOG).size(), std::min<size_t>(expected.size(), 4095));
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_LOG, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(expected.size()));
    // Caret at (length, length), then replacing all.
    auto length = static_cast<WPARAM>(expected.size());
    // The other way to append: an empty selection at the text's full length, which counts each
    // line break as two characters.
    SendDlgItemMessageA(window, IDC_LOG, EM_SETSEL, length, static_cast<LPARAM>(length));
    SendDlgItemMessageA(window, IDC_LOG, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("!"));
    QScrollBar* bar = Box(Control(IDC_LOG))->verticalScrollBar();
    // A line count far beyond the text must stop at the last line and not overflow; the scroll bar
    // is read only after the messages have been pumped.
    SendDlgItemMessageA(window, IDC_LOG, EM_LINESCROLL, 0, INT_MAX);
    test::PumpMessages(50);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // One more byte is needed for the terminator. The text is now 2096 long and the string 2097,
    // so substr starts at 2092 and takes the last four characters before the terminator.
    std::string all(static_cast<size_t>(SendDlgItemMessageA(window, IDC_LOG, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    GetDlgItemTextA(window, IDC_LOG, all.data(), static_cast<int>(all.size()));
    EXPECT_EQ(all.substr(all.size() - 5, 4), "199!");

    // From 0 to -1 selects everything, so the replacement leaves nothing of the old log.
    SendDlgItemMessageA(window, IDC_LOG, EM_SETSEL, 0, -1);
    SendDlgItemMessageA(window, IDC_LOG, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("neu"));
    EXPECT_EQ(Text(IDC_LOG), "neu");
}

TEST_F(MainWindowTest, MoveWindowTakesClientPixelsAndNegativeSizesAsZero) {
    std::vector<std::array<int, 4>> observed;
    test::SetMoveWindowObserver([&](HWND, int x, int y, int w, int h) { observed.push_back({x, y, w, h}); });
    MoveWindow(GetDlgItem(window, IDC_LOG), 5, 26, -40, 114, TRUE);
    // The observer holds a reference to the local vector and must be removed before the test ends.
    test::SetMoveWindowObserver({});
    // The observer gets the width as the caller passed it, -40, while the widget and the client
    // rectangle below show it as 0.
    EXPECT_EQ(observed, (std::vector<std::array<int, 4>>{{5, 26, -40, 114}}));
    EXPECT_EQ(Control(IDC_LOG)->geometry(), QRect(5, 26, 0, 114));
    RECT rect;
    GetClientRect(GetDlgItem(window, IDC_LOG), &rect);
    EXPECT_EQ(rect.right, 0);
    EXPECT_EQ(rect.bottom, 114);
}

TEST_F(MainWindowTest, MinimisingAndRestoringReportTheClientSizeAndTheIconIsSet) {
    RECT client;
    GetClientRect(window, &client);
    received.clear();
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window));
    ASSERT_TRUE(Received_(WM_SIZE));
    // A minimised window reports a size of 0 x 0. back() is the last message recorded, which is
    // why the list is cleared before each of the two steps.
    EXPECT_EQ(received.back().lParam, 0);
    received.clear();
    EXPECT_TRUE(OpenIcon(window));
    EXPECT_FALSE(IsIconic(window));
    ASSERT_TRUE(Received_(WM_SIZE));
    // Restoring must bring back the very client size measured before minimising, with the width in
    // the low word and the height in the high word.
    EXPECT_EQ(received.back().lParam, MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));

    HICON icon = LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_APPICON));
    // WM_SETICON returns the icon set before: null the first time, and this handle when the icon
    // is taken away again below.
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_FALSE(frame->windowIcon().isNull());
    EXPECT_EQ(SendMessageA(window, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(icon));
}

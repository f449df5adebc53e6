// The main window built from IDD_MAIN under the user's input, as the main
// loop serves it: the accelerators from every control, keys that are no
// dialog keys, typing and its notifications, clicks, the close box and the
// typing limits.
#include <string>
#include <vector>

#include "recorded_window.h"

using namespace window_test;

using MainWindowInput = RecordedWindowTest;

TEST_F(MainWindowInput, CloseBoxSendsCloseAndLeavesTheWindowOpen) {
    test::ClickCloseBox(window);
    EXPECT_TRUE(Received_(WM_CLOSE));
    EXPECT_TRUE(IsWindowVisible(window));
    received.clear();
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), FALSE);
    EXPECT_TRUE(Received_(WM_CLOSE));
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(MainWindowInput, AcceleratorsReachTheProcedureFromEveryFocusableControl) {
    const int controls[] = {IDC_INPUT, IDC_LOG, IDC_SERVER, IDC_PORT, IDC_CONNECT, IDC_CLEAR, IDC_AUTOSEND};
    const std::pair<UINT, int> keys[] = {{'A', IDC_AUTOSEND}, {'L', IDC_CLEAR}, {'S', IDC_SEND}};
    for (int id : controls) {
        for (auto [key, command] : keys) {
            for (UINT shift : {UINT(0), UINT(MOD_SHIFT)}) {
                SCOPED_TRACE(testing::Message() << "control " << id << " key " << char(key) << " shift " << (shift != 0));
                received.clear();
                Key(id, key, MOD_CONTROL | shift);
                EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{command, 1}}));
            }
        }
    }
    // Alt+Ctrl+S is no accelerator; without a table nothing is translated.
    received.clear();
    Key(IDC_SERVER, 'S', MOD_CONTROL | MOD_ALT);
    test::PressKey(Item(IDC_SERVER), 'S', MOD_CONTROL);
    test::PumpMessages(2000, [] { return true; });
    EXPECT_EQ(CountCommands(IDC_SEND, 1), 0);
}

TEST_F(MainWindowInput, CtrlADoesNotSelectAllNorTickTheBox) {
    SetDlgItemTextA(window, IDC_INPUT, "Hallo");
    SetDlgItemTextA(window, IDC_SERVER, "localhost");
    for (int id : {IDC_INPUT, IDC_SERVER, IDC_AUTOSEND}) {
        SCOPED_TRACE(id);
        received.clear();
        Key(id, 'A', MOD_CONTROL);
        EXPECT_EQ(CountCommands(IDC_AUTOSEND, 1), 1);
        if (id == IDC_AUTOSEND) continue;
        // Nothing is selected: what is typed next adds to the text.
        const std::string before = Text(id);
        test::TypeText(Item(id), "x");
        Pump();
        EXPECT_EQ(Text(id).size(), before.size() + 1) << Text(id);
    }
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(MainWindowInput, EnterTabAndEscAreOrdinaryKeys) {
    SetFocus(Item(IDC_INPUT));
    test::TypeText(Item(IDC_INPUT), "ab");
    Pump();
    Key(IDC_INPUT, VK_RETURN);
    Key(IDC_INPUT, VK_TAB);
    Key(IDC_INPUT, 'C');
    EXPECT_EQ(Text(IDC_INPUT), "ab\r\n\tc");
    EXPECT_EQ(GetFocus(), Item(IDC_INPUT));

    // Enter, Esc and Tab elsewhere: no command, no focus change, nothing typed.
    SetDlgItemTextA(window, IDC_SERVER, "host");
    SetDlgItemTextA(window, IDC_PORT, "2048");
    const std::pair<UINT, UINT> keys[] = {{VK_RETURN, 0}, {VK_ESCAPE, 0}, {VK_TAB, 0}, {VK_TAB, MOD_SHIFT}};
    for (int id : {IDC_SERVER, IDC_PORT, IDC_CONNECT, IDC_LOG}) {
        SCOPED_TRACE(id);
        SetFocus(Item(id));
        received.clear();
        for (auto [key, modifiers] : keys) Key(id, key, modifiers);
        EXPECT_TRUE(Commands().empty());
        EXPECT_FALSE(Received_(WM_CLOSE));
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(GetFocus(), Item(id));
    }
    EXPECT_EQ(Text(IDC_SERVER), "host");
    EXPECT_EQ(Text(IDC_PORT), "2048");
    EXPECT_EQ(Text(IDC_LOG), "");
}

TEST_F(MainWindowInput, UnderlinedLettersHaveNoKeyEffect) {
    EnableWindow(Item(IDC_SEND), TRUE);
    received.clear();
    for (UINT key : {'S', 'A', 'V', 'L'}) Key(IDC_INPUT, key, MOD_ALT);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(Text(IDC_INPUT), "");
}

TEST_F(MainWindowInput, TypingNotifiesAndProgramTextOfAMultiLineBoxDoesNot) {
    Key(IDC_INPUT, 'X');
    EXPECT_EQ(CountCommands(IDC_INPUT, EN_UPDATE), 1);
    EXPECT_EQ(CountCommands(IDC_INPUT, EN_CHANGE), 1);

    received.clear();
    SetDlgItemTextA(window, IDC_INPUT, "vom Programm");
    SetDlgItemTextA(window, IDC_LOG, "Log");
    EXPECT_TRUE(Commands().empty());
    // Appended at the end, as the log takes received texts (Win32 notifies
    // of a replaced selection; the program replaces none in the input box).
    SendDlgItemMessageA(window, IDC_INPUT, EM_SETSEL, 0, -1);
    SendDlgItemMessageA(window, IDC_INPUT, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    SendDlgItemMessageA(window, IDC_INPUT, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(" und mehr"));
    EXPECT_EQ(Text(IDC_INPUT), "vom Programm und mehr");

    // A single-line box notifies on program text, as Win32 does.
    SetDlgItemTextA(window, IDC_SERVER, "host");
    EXPECT_EQ(CountCommands(IDC_SERVER, EN_CHANGE), 1);

    // Paste and undo are user edits too.
    received.clear();
    test::SetClipboardText("dazu");
    Key(IDC_INPUT, 'V', MOD_CONTROL);
    EXPECT_EQ(Text(IDC_INPUT), "vom Programm und mehrdazu");
    EXPECT_EQ(CountCommands(IDC_INPUT, EN_CHANGE), 1);
    Key(IDC_INPUT, 'Z', MOD_CONTROL);
    // Wine's edit box tells of an undo twice.
    EXPECT_GE(CountCommands(IDC_INPUT, EN_CHANGE), 2);

    // Focus changes.
    SetFocus(Item(IDC_INPUT));
    received.clear();
    HWND previous = SetFocus(Item(IDC_PORT));
    EXPECT_EQ(previous, Item(IDC_INPUT));
    EXPECT_EQ(CountCommands(IDC_INPUT, EN_KILLFOCUS), 1);
    EXPECT_EQ(CountCommands(IDC_PORT, EN_SETFOCUS), 1);
}

TEST_F(MainWindowInput, ClicksSendBnClickedAndTheCheckBoxTicksItself) {
    EnableWindow(Item(IDC_SEND), TRUE);
    EXPECT_TRUE(test::ClickButton(Item(IDC_SEND)));
    EXPECT_TRUE(test::ClickButton(Item(IDC_AUTOSEND)));
    EXPECT_EQ(Commands(), (std::vector<std::pair<int, int>>{{IDC_SEND, BN_CLICKED}, {IDC_AUTOSEND, BN_CLICKED}}));
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_CHECKED);
    received.clear();
    SendDlgItemMessageA(window, IDC_AUTOSEND, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(EnableWindow(Item(IDC_SEND), FALSE), FALSE);
    EXPECT_EQ(EnableWindow(Item(IDC_SEND), FALSE), TRUE);
    EXPECT_FALSE(test::ClickButton(Item(IDC_SEND)));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(MainWindowInput, TypingLimitsLimitTypingAndPastingOnly) {
    PostMessageA(Item(IDC_INPUT), EM_LIMITTEXT, 5, 0);
    PostMessageA(Item(IDC_SERVER), EM_LIMITTEXT, 3, 0);
    Pump();
    for (UINT key : {UINT('A'), UINT('B'), UINT('C'), UINT(VK_RETURN), UINT('D'), UINT('E')}) {
        Key(IDC_INPUT, key);
        Key(IDC_SERVER, key);
    }
    EXPECT_EQ(Text(IDC_INPUT), "abc\r\n");  // the line break counts 2, nothing more fits
    EXPECT_EQ(Text(IDC_SERVER), "abc");

    SetDlgItemTextA(window, IDC_SERVER, "longer than three");
    SetDlgItemTextA(window, IDC_INPUT, "a");
    EXPECT_EQ(Text(IDC_SERVER), "longer than three");
    test::SetClipboardText("12345678");
    Key(IDC_INPUT, VK_END);
    Key(IDC_INPUT, 'V', MOD_CONTROL);
    EXPECT_EQ(Text(IDC_INPUT), "a1234");
    Key(IDC_SERVER, VK_END);
    Key(IDC_SERVER, VK_BACK);  // shortening an over-long text still works
    EXPECT_EQ(Text(IDC_SERVER), "longer than thre");
    SetDlgItemTextA(window, IDC_SERVER, "x");
    Key(IDC_SERVER, VK_END);
    Key(IDC_SERVER, 'V', MOD_CONTROL);
    EXPECT_EQ(Text(IDC_SERVER), "x12");
}

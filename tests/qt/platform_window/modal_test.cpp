// Modal dialogs and message boxes: their own loops, their keys, and the
// posted messages that still reach the main window meanwhile.
#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <atomic>
#include <thread>

#include "window_fixture.h"

using namespace window_test;

namespace {

// DialogBoxParamA and MessageBoxA do not return while their window is open, so each test first
// hands Whenever a callback that waits for the window, presses keys in it and closes it; the
// results are checked after the call has returned. For dialogs, the procedure below leaves its
// commands and its state at WM_INITDIALOG in these shared variables, so tests that compare the
// commands clear them first. Message boxes from other threads need the UI thread to keep pumping
// messages.
std::vector<std::pair<int, int>> modalCommands;
bool modalShownAtInit = true;
int initFocus = 0;

// Ends the dialog on IDOK only, like the about box.
INT_PTR CALLBACK ModalProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        // Starts out true and is overwritten here, so a WM_INITDIALOG that never came would fail
        // the test as well as a dialog shown too early.
        modalShownAtInit = qt::WidgetOf(dialog)->isVisible();
        // For WM_INITDIALOG, wParam is the handle of the control that is to get the focus.
        initFocus = GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
        return TRUE;
    }
    if (message == WM_COMMAND) {
        // Moving through the dialog with Tab makes the edit boxes report focus changes; they are
        // left out so that the list holds just the button commands.
        if (HIWORD(wParam) != EN_SETFOCUS && HIWORD(wParam) != EN_KILLFOCUS)
            modalCommands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        // 77 is none of the button ids, so the caller can tell that EndDialog's value came
        // through.
        if (LOWORD(wParam) == IDOK) EndDialog(dialog, 77);
        return TRUE;
    }
    return FALSE;
}

// Null when nothing modal is open. A QMessageBox is a QDialog too, so this does not tell the two
// apart.
QDialog* OpenDialog() { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); }

}  // namespace

TEST_F(MainWindowTest, ModalDialogKeysEscCloseBoxAndEnter) {
    modalCommands.clear();
    std::vector<int> focusOrder;
    bool stayedOpen = false;
    bool ownerBlocked = false;
    Whenever([&] {
        QDialog* dialog = OpenDialog();
        if (!dialog || !dialog->isVisible()) return false;
        HWND handle = qt::HandleOf(dialog);
        ownerBlocked = !IsWindowEnabled(window);
        // The dialog has 11 tab stops: each round notes the focus and moves on, and the eleventh
        // Tab leads back to the first control.
        for (int i = 0; i < 11; ++i) {
            focusOrder.push_back(GetDlgCtrlID(qt::HandleOf(dialog->focusWidget())));
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        }
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        // Closing must do no more than Escape did: it sends IDCANCEL, which the procedure does not
        // answer with EndDialog, so the dialog stays visible.
        dialog->close();
        stayedOpen = dialog->isVisible() && handle;
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);  // the focus is back on IDC_POPUP
        return true;
    });
    INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_SETTINGS), window, ModalProc, 0);
    EXPECT_EQ(result, 77);
    EXPECT_FALSE(modalShownAtInit);
    EXPECT_EQ(initFocus, IDC_POPUP);
    EXPECT_EQ(focusOrder, (std::vector<int>{IDC_POPUP, IDC_AUTOCONNECT, IDC_SERVER_ACTIVE, IDC_SERVER_PORT, IDC_NAME,
                                            IDC_NOTIFY, IDC_SOUND, IDC_TIME_STAMPS, IDC_RECONNECT, IDOK, IDCANCEL}));
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(ownerBlocked);
    EXPECT_TRUE(IsWindowEnabled(window));
    // One IDCANCEL comes from Escape, one from the close request, and IDOK from Return, which
    // presses the default button although the focus is elsewhere.
    EXPECT_EQ(modalCommands, (std::vector<std::pair<int, int>>{{IDCANCEL, BN_CLICKED}, {IDCANCEL, BN_CLICKED},
                                                               {IDOK, BN_CLICKED}}));
    EXPECT_EQ(OpenDialog(), nullptr);
}

TEST_F(MainWindowTest, PostedMessagesReachTheMainWindowWhileAModalLoopRuns) {
    modalCommands.clear();
    Whenever([&] {
        if (!OpenDialog()) return false;
        PostMessageA(window, WM_SOCKET_NOTIFY, 3, 1);
        // Posted to a control and not to the window itself, so the dialog's loop has to deliver to
        // children of the blocked main window too. Whether it arrived shows further down, when
        // keys are typed.
        PostMessageA(GetDlgItem(window, IDC_INPUT), EM_LIMITTEXT, 2, 0);
        // Ends the dialog's loop once what was posted before it has arrived,
        // and stays queued for the outer loop.
        PostQuitMessage(5);
        return true;
    });
    // The dialog is ended by the quit message and not by EndDialog, so the result is 0, neither
    // the procedure's 77 nor the quit code 5.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), window, ModalProc, 0), 0);
    EXPECT_TRUE(Received_(WM_SOCKET_NOTIFY));
    EXPECT_EQ(OpenDialog(), nullptr);
    // The quit message waits for the main loop; the limit arrived.
    MSG msg;
    ASSERT_EQ(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
    Key(IDC_INPUT, Qt::Key_A);
    Key(IDC_INPUT, Qt::Key_B);
    Key(IDC_INPUT, Qt::Key_C);
    // The limit of 2 lets "a" and "b" in and turns the third key away.
    EXPECT_EQ(Text(IDC_INPUT), "ab");
}

TEST_F(MainWindowTest, NoAcceleratorsWhileADialogOrABoxIsOpen) {
    // Presses each accelerator twice, once in the main window's input box and once in the modal
    // window, since neither way may produce a command.
    auto pressAll = [&] {
        for (Qt::Key key : {Qt::Key_A, Qt::Key_L, Qt::Key_S}) {
            QTest::keyClick(Control(IDC_INPUT), key, Qt::ControlModifier);
            QTest::keyClick(QApplication::activeModalWidget(), key, Qt::ControlModifier);
        }
    };
    Whenever([&] {
        QDialog* dialog = OpenDialog();
        if (!dialog) return false;
        pressAll();
        EndDialog(qt::HandleOf(dialog), 1);
        return true;
    });
    // Cleared once for both halves of the test: the commands are checked only after the dialog and
    // the message box have been closed.
    received.clear();
    DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), window, ModalProc, 0);
    Whenever([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return false;
        pressAll();
        QTest::keyClick(box, Qt::Key_Escape);
        return true;
    });
    MessageBoxA(window, "Hinweis", "Plaudo", MB_OK);
    // Lets anything still queued arrive, so that a late command would be seen by the check below.
    Pump();
    EXPECT_TRUE(Commands().empty());
}

TEST_F(MainWindowTest, RealBoxShowsPlainTextWithItsIconAndClosesByKeyPress) {
    struct Seen {
        QString text, caption;
        Qt::TextFormat format = Qt::AutoText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        bool modalToOwner = false;
    } seen;
    Whenever([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box is already the active modal widget before it is shown, so visibility is awaited
        // too; its properties are copied because the box is gone when MessageBoxA returns.
        if (!box || !box->isVisible()) return false;
        seen = {box->text(), box->windowTitle(), box->textFormat(), box->icon(),
                static_cast<int>(box->buttons().size()), box->parentWidget() == frame};
        QTest::keyClick(box, Qt::Key_Return);
        return true;
    });
    int result = MessageBoxA(window, "<b>FEHLER</b>: gr\xFC\xDF &amp;\n\nzweite Zeile", "Plaudo", MB_ICONWARNING);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(seen.text, QString::fromUtf8("<b>FEHLER</b>: grüß &amp;\n\nzweite Zeile"));
    EXPECT_EQ(seen.caption, "Plaudo");
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.modalToOwner);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(MessageBoxes, IconsByStyleAndABoxWithoutOwner) {
    // The icon has to be taken from the style as a whole value and not bit by bit: 0x50 holds the
    // bits of MB_ICONERROR (0x10) and MB_ICONINFORMATION (0x40) together, yet it must show no
    // icon.
    const std::pair<UINT, QMessageBox::Icon> rows[] = {{MB_OK, QMessageBox::NoIcon},
                                                        {MB_ICONERROR, QMessageBox::Critical},
                                                        {MB_ICONWARNING, QMessageBox::Warning},
                                                        {MB_ICONINFORMATION, QMessageBox::Information},
                                                        {0x20, QMessageBox::Question},
                                                        {0x50, QMessageBox::NoIcon}};
    for (auto [style, icon] : rows) {
        SCOPED_TRACE(style);
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        Whenever([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return false;
            shown = box->icon();
            QTest::keyClick(box, Qt::Key_Escape);
            return true;
        });
        // The box has only an OK button, so Escape gives IDOK as well.
        EXPECT_EQ(MessageBoxA(nullptr, "Text", "Plaudo", style), IDOK);
        EXPECT_EQ(shown, icon);
    }
}

TEST_F(MainWindowTest, ABoxAskedForByAnotherThreadIsShownByTheUiThread) {
    // Written by the asking thread and read by this one while it waits; -1 means that there is no
    // answer yet.
    std::atomic<int> result{-1};
    QString shownText;
    bool ownedByMain = false;
    Whenever([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return false;
        shownText = box->text();
        ownedByMain = box->parentWidget() == frame;
        QTest::keyClick(box, Qt::Key_Enter);
        return true;
    });
    std::thread asking([&] { result = MessageBoxA(window, "vom Server-Thread", "Plaudo", MB_ICONERROR); });
    // The box is shown by this thread, so it must pump messages until the answer is there. Joining
    // first would block both threads: the asking one waits for the box, and this one could not
    // show it.
    test::PumpMessages(10000, [&] { return result != -1; });
    asking.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shownText, "vom Server-Thread");
    EXPECT_TRUE(ownedByMain);
}

TEST(MessageBoxes, TheRecorderSeesEveryBoxOnTheCallingThread) {
    std::vector<test::MessageBoxCall> calls;
    // The recorder runs on whichever thread calls MessageBoxA, so the shared vector is locked.
    std::mutex mutex;
    test::SetMessageBoxRecorder([&](const test::MessageBoxCall& call) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(call);
        return 99;
    });
    // Not a real window: with a recorder set no box is opened, and the handle is merely passed on
    // for comparison.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(MessageBoxA(owner, "FEHLER: Verbindung wurde getrennt!", "Plaudo", MB_ICONWARNING), 99);
    int fromThread = 0;
    // Joined at once, so the order of the two calls is fixed and fromThread can be read
    // afterwards. The null caption must be recorded as an empty text.
    std::thread([&] { fromThread = MessageBoxA(nullptr, "Konnte nicht \xFC", nullptr, 64); }).join();
    test::SetMessageBoxRecorder({});
    EXPECT_EQ(fromThread, 99);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].owner, owner);
    EXPECT_EQ(calls[0].text, "FEHLER: Verbindung wurde getrennt!");
    EXPECT_EQ(calls[0].caption, "Plaudo");
    EXPECT_EQ(calls[0].style, MB_ICONWARNING);
    EXPECT_TRUE(calls[0].fromUiThread);
    EXPECT_EQ(calls[1].text, "Konnte nicht \xFC");
    EXPECT_EQ(calls[1].caption, "");
    EXPECT_EQ(calls[1].style, 64u);
    EXPECT_FALSE(calls[1].fromUiThread);
}

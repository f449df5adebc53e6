// The list box of the relay search dialog's template, through its
// messages and the toolkit's input: items in the order added, plain
// Windows-1252 texts, the selection, and notifications for what the user
// does only.
#include <QListWidget>

#include <vector>

#include "ui/resource.h"
#include "window_fixture.h"

using namespace window_test;

namespace {

// A callback handed to Whenever drives the list while DialogBoxParamA runs the dialog's own loop,
// so it has to be registered before that call, which returns only after EndDialog. The dialog
// procedure adds the list's notification codes to this shared vector, and the callback compares
// the vector after its steps: program messages must leave it empty, key and mouse input must fill
// it.
std::vector<WORD> notified;  // the list's notification codes

INT_PTR CALLBACK ListProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_RELAY_LIST) notified.push_back(HIWORD(wParam));
    // True for WM_INITDIALOG only; WM_COMMAND is recorded above but reported as not handled.
    return message == WM_INITDIALOG;
}

}  // namespace

TEST(ListBox, KeepsItsItemsAndTellsOfTheUsersSelectionsOnly) {
    notified.clear();
    Whenever([] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return false;
        HWND dialog = qt::HandleOf(modal);
        HWND list = GetDlgItem(dialog, IDC_RELAY_LIST);
        auto* widget = qobject_cast<QListWidget*>(qt::WidgetOf(list));
        EXPECT_NE(widget, nullptr);
        auto send = [list](UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
            return SendMessageA(list, message, wParam, lParam);
        };
        auto text = [&](int index) {
            char buffer[64] = "untouched";
            const LRESULT length = send(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
            // LB_ERR is negative and must be sorted out before the cast to size_t, which would
            // make a huge length of it.
            return length == LB_ERR ? std::string("LB_ERR") : std::string(buffer, static_cast<std::size_t>(length));
        };

        EXPECT_EQ(send(LB_GETCOUNT), 0);
        EXPECT_EQ(send(LB_GETCURSEL), LB_ERR);
        // The literal is split after \xFC because the "c" that follows is a hex digit and would be
        // read as part of the escape.
        EXPECT_EQ(send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("zeta K\xFC" "che")), 0);
        EXPECT_EQ(send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("<b>alpha</b> &x")), 1);
        EXPECT_EQ(send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("mid")), 2);
        EXPECT_EQ(send(LB_GETCOUNT), 3);
        EXPECT_EQ(text(0), "zeta K\xFC" "che");
        EXPECT_EQ(text(1), "<b>alpha</b> &x");
        EXPECT_EQ(widget->item(1)->text(), "<b>alpha</b> &x");
        // The length is in Windows-1252 bytes without the terminator: "zeta " is 5 and "Küche" is
        // 5, the ü being one byte.
        EXPECT_EQ(send(LB_GETTEXTLEN, 0), 10);
        EXPECT_EQ(text(3), "LB_ERR");
        EXPECT_EQ(send(LB_GETTEXTLEN, static_cast<WPARAM>(-1)), LB_ERR);

        EXPECT_EQ(send(LB_SETCURSEL, 2), 2);
        EXPECT_EQ(send(LB_GETCURSEL), 2);
        // With three items, index 3 is out of range: the call fails and also takes away the
        // selection set just before.
        EXPECT_EQ(send(LB_SETCURSEL, 3), LB_ERR);
        EXPECT_EQ(send(LB_GETCURSEL), LB_ERR);
        EXPECT_EQ(send(LB_SETCURSEL, 1), 1);
        EXPECT_TRUE(notified.empty()) << "the program's own changes notify nobody";

        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Down);
        // The selection stood at item 1, so one Down gives 2 and exactly one notification.
        EXPECT_EQ(send(LB_GETCURSEL), 2);
        EXPECT_EQ(notified, std::vector<WORD>{LBN_SELCHANGE});

        const QRect first = widget->visualItemRect(widget->item(0));
        // As the window system gives it: a click, then the second press as
        // the double click.
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
        QTest::mouseDClick(widget->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
        EXPECT_EQ(send(LB_GETCURSEL), 0);
        // Only the last code is checked, because the click before the double click may notify too.
        EXPECT_EQ(notified.back(), LBN_DBLCLK);

        notified.clear();
        EXPECT_EQ(send(LB_RESETCONTENT), 0);
        EXPECT_EQ(send(LB_GETCOUNT), 0);
        EXPECT_EQ(send(LB_GETCURSEL), LB_ERR);
        EXPECT_TRUE(notified.empty());
        EndDialog(dialog, IDOK);
        return true;
    });
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_FIND_RELAYS), nullptr, ListProc, 0), IDOK);
}

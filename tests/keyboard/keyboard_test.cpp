// The main window's keyboard through the real WinMain and its main loop:
// Tab and Shift+Tab, Ctrl+Tab out of the input box, the underlined letters,
// Enter in the server fields; what stays as it was (accelerators, Enter in
// the input box, modal dialogs).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "client/connection.h"
#include "platform/entry.h"
#include "platform/qt/backend.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

using Step = std::function<void()>;

class KeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::SetMessageBoxRecorder([this](const test::MessageBoxCall& call) {
            boxes.push_back(call.text);
            return IDOK;
        });
        WSADATA data;
        ASSERT_EQ(plat::WSAStartup(MAKEWORD(2, 2), &data), 0);
        // Somebody to connect to: the kernel accepts into the backlog.
        listener = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(listener, INVALID_SOCKET);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F000001);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 4), 0);
        int length = sizeof address;
        ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

        WriteSetting("Server", "127.0.0.1");
        WriteSetting("Port", std::to_string(ntohs(address.sin_port)).c_str());
        WriteSetting("AutoSenden", FLAG_FALSE);
        WriteSetting("PopUp!", FLAG_FALSE);
        WriteSetting("ServerAktiv", FLAG_FALSE);
        WriteSetting("AutoConnect", FLAG_FALSE);
    }
    void TearDown() override {
        closesocket(listener);
        WSACleanup();
        test::SetMessageBoxRecorder({});
    }

    // Runs the program and, while its main loop serves, the steps one after
    // another: each runs once the loop has taken what the one before queued.
    // The program ends after the last.
    void Run(std::vector<Step> steps) {
        steps.insert(steps.begin(), [] {
            QWidget* frame = qt::WidgetOf(mainWindow);
            frame->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(frame, 5000));
        });
        std::size_t next = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (next < steps.size())
                steps[next++]();
            else
                PostQuitMessage(0);
        });
        timer.start(20);
        char commandLine[] = "";
        EXPECT_EQ(WinMain(nullptr, nullptr, commandLine, SW_SHOW), 0);
        EXPECT_EQ(next, steps.size());
        if (clientSocket != INVALID_SOCKET) DisconnectFromServer();
    }

    // A keystroke as the keyboard makes it: to the widget with the focus.
    static Step Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [key, modifiers] { QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers); };
    }
    static Step Focus(int id) {
        return [id] { SetFocus(GetDlgItem(mainWindow, id)); };
    }
    static Step ExpectFocus(int id) {
        return [id] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), id); };
    }
    static Step Check(std::function<void()> check) { return check; }

    static std::string Text(int id) {
        char text[256];
        GetDlgItemTextA(mainWindow, id, text, sizeof text);
        return text;
    }
    static bool Ticked() { return SendDlgItemMessageA(mainWindow, IDC_AUTOSEND, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static bool Connected() { return clientSocket != INVALID_SOCKET; }

    SOCKET listener = INVALID_SOCKET;
    std::vector<std::string> boxes;
};

// Steps that press key once for each id and expect the focus there.
std::vector<Step> Walk(Qt::Key key, Qt::KeyboardModifiers modifiers, std::vector<int> ids) {
    std::vector<Step> steps;
    for (int id : ids) {
        steps.push_back([key, modifiers] { QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers); });
        steps.push_back([id] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), id) << "expected " << id; });
    }
    return steps;
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST_F(KeyboardTest, TabWalksTheEnabledTabStopsInTemplateOrderAndGoesRound) {
    // Not connected: the input box, Senden and AutoSenden are disabled.
    const std::vector<int> forward = {IDC_PORT, IDC_CONNECT, IDC_CLEAR, IDC_LOG, IDC_SERVER};
    Run(Join({
        {Focus(IDC_SERVER)},
        Walk(Qt::Key_Tab, Qt::NoModifier, forward),
        Walk(Qt::Key_Tab, Qt::ShiftModifier, {IDC_LOG, IDC_CLEAR, IDC_CONNECT, IDC_PORT, IDC_SERVER}),
        Walk(Qt::Key_Backtab, Qt::ShiftModifier, {IDC_LOG}),
        // Reached by Tab, a single-line box has its text selected.
        Walk(Qt::Key_Tab, Qt::NoModifier, {IDC_SERVER}),
        {Check([] { EXPECT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget())->selectedText(), "127.0.0.1"); }),
         // Nothing was typed anywhere, nothing was pressed.
         Check([] {
             EXPECT_EQ(Text(IDC_SERVER), "127.0.0.1");
             EXPECT_EQ(Text(IDC_LOG), "");
             EXPECT_FALSE(Connected());
         })},
    }));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, InTheInputBoxTabIsACharacterAndCtrlTabLeavesIt) {
    Run(Join({
        {Focus(IDC_SERVER), Press(Qt::Key_Return), ExpectFocus(IDC_INPUT)},
        {Press(Qt::Key_A), Press(Qt::Key_Tab), Press(Qt::Key_B), ExpectFocus(IDC_INPUT),
         Check([] { EXPECT_EQ(Text(IDC_INPUT), "a\tb"); })},
        // Connected: the server fields are disabled, the rest can be reached.
        Walk(Qt::Key_Tab, Qt::ControlModifier, {IDC_SEND}),
        Walk(Qt::Key_Tab, Qt::NoModifier, {IDC_AUTOSEND, IDC_LOG, IDC_CONNECT, IDC_CLEAR, IDC_INPUT}),
        Walk(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, {IDC_CLEAR}),
        {Check([] { EXPECT_EQ(Text(IDC_INPUT), "a\tb"); })},
    }));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, UnderlinedLettersPressTheirEnabledControls) {
    Run({
        // Not connected: AutoSenden and Senden are disabled and stay so.
        Press(Qt::Key_A, Qt::AltModifier),
        Press(Qt::Key_S, Qt::AltModifier),
        Check([] {
            EXPECT_FALSE(Ticked());
            EXPECT_FALSE(Connected());
        }),
        Press(Qt::Key_V, Qt::AltModifier),
        Check([] {
            EXPECT_TRUE(Connected());
            EXPECT_EQ(Text(IDC_CONNECT), "&Trennen");
            EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_INPUT);
            SetDlgItemTextA(mainWindow, IDC_INPUT, "Hallo");
        }),
        // Senden: the text goes out and the box is emptied.
        Press(Qt::Key_S, Qt::AltModifier),
        Check([] { EXPECT_EQ(Text(IDC_INPUT), ""); }),
        // AutoSenden ticks the box (Ctrl+A would only apply it) and so
        // disables Senden, whose letter then does nothing.
        Press(Qt::Key_A, Qt::AltModifier),
        Check([] {
            EXPECT_TRUE(Ticked());
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(mainWindow, IDC_SEND)));
            SetDlgItemTextA(mainWindow, IDC_INPUT, "bleibt");
            SetDlgItemTextA(mainWindow, IDC_LOG, "alter Text");
        }),
        Press(Qt::Key_S, Qt::AltModifier),
        Check([] { EXPECT_EQ(Text(IDC_INPUT), "bleibt"); }),
        Press(Qt::Key_L, Qt::AltModifier),
        Check([] { EXPECT_EQ(Text(IDC_LOG), ""); }),
        // A letter of no control types nothing and presses nothing.
        Press(Qt::Key_X, Qt::AltModifier),
        Check([] { EXPECT_EQ(Text(IDC_INPUT), "bleibt"); }),
        Press(Qt::Key_T, Qt::AltModifier),
        Check([] {
            EXPECT_FALSE(Connected());
            EXPECT_EQ(Text(IDC_CONNECT), "&Verbinden");
        }),
        // The menu bar keeps its own letters.
        Press(Qt::Key_D, Qt::AltModifier),
        Check([] {
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr);
            EXPECT_TRUE(popup->inherits("QMenu"));
            QTest::keyClick(popup, Qt::Key_Escape);
        }),
    });
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KeyboardTest, EnterInTheServerFieldsConnectsAndElsewhereStaysAsItWas) {
    Run({
        // A name that cannot be found: the report, and the focus stays in
        // the box to correct it.
        Check([] { SetDlgItemTextA(mainWindow, IDC_SERVER, "no-such-host.invalid"); }),
        Focus(IDC_SERVER),
        Press(Qt::Key_Return),
        ExpectFocus(IDC_SERVER),
        Check([this] {
            EXPECT_FALSE(Connected());
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].rfind("FEHLER: Servername konnte nicht aufgel\xF6st werden", 0), 0u);
            SetDlgItemTextA(mainWindow, IDC_SERVER, "127.0.0.1");
        }),
        // Enter in the port box (the keypad's too) connects.
        Focus(IDC_PORT),
        Press(Qt::Key_Enter),
        Check([] { EXPECT_TRUE(Connected()); }),
        // The input box: Enter breaks the line (AutoSenden unticked).
        Press(Qt::Key_X),
        Press(Qt::Key_Return),
        Press(Qt::Key_Y),
        Check([] { EXPECT_EQ(Text(IDC_INPUT), "x\r\ny"); }),
        // The accelerators act as before: Ctrl+S sends, Ctrl+A applies.
        Press(Qt::Key_S, Qt::ControlModifier),
        Check([] { EXPECT_EQ(Text(IDC_INPUT), ""); }),
        Press(Qt::Key_A, Qt::ControlModifier),
        Check([] { EXPECT_FALSE(Ticked()); }),
        // Enter on a button does nothing.
        Focus(IDC_CONNECT),
        Press(Qt::Key_Return),
        Check([] { EXPECT_TRUE(Connected()); }),
    });
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(KeyboardTest, ModalDialogsKeepTheirOwnKeyboard) {
    Run({
        Check([] { PostMessageA(mainWindow, WM_COMMAND, MAKEWPARAM(IDM_SETTINGS, 0), 0); }),
        Check([] { ASSERT_NE(QApplication::activeModalWidget(), nullptr); }),
        // Tab moves in the dialog's own order; Alt+V, Enter in its port box
        // and Tab reach nothing of the main window.
        Check([] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_POPUP); }),
        Press(Qt::Key_Tab),
        Check([] { EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_AUTOCONNECT); }),
        Press(Qt::Key_V, Qt::AltModifier),
        Check([] { EXPECT_FALSE(Connected()); }),
        Press(Qt::Key_Escape),
        Check([] { EXPECT_EQ(QApplication::activeModalWidget(), nullptr); }),
    });
    EXPECT_TRUE(boxes.empty());
}

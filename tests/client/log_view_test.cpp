// Reading back while texts arrive: scrolled up, the view and the selection
// stay and the caption tells that new text waits below, until the view is
// back at the end; at the end, new text scrolls into view.

#include <string>
#include <utility>

#include "client/receiving.h"
#include "client_fixture.h"
#include "platform/window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

const std::string CAPTION = "Plaudo V1.0.01";
const std::string CAPTION_WITH_NEW_TEXT = "Plaudo V1.0.01 \x96 neue Nachrichten unten";

}  // namespace

class LogReading : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        OpenWindow(true);
        ConnectToPeer();
        std::string all;
        for (int k = 0; k < 60; ++k) all += (k ? "\r\nZeile " : "Zeile ") + std::to_string(k);
        SetText(IDC_LOG, all);
        logLength = static_cast<int>(all.size()) + 1;
    }

    LRESULT Log(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendDlgItemMessageA(window, IDC_LOG, message, wParam, lParam);
    }
    std::pair<DWORD, DWORD> Selection() {
        DWORD start = 0, end = 0;
        Log(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }
    // The first line in view.
    std::string TopLine() {
        const std::string log = Text(IDC_LOG);
        const std::size_t start = static_cast<std::size_t>(Log(EM_LINEINDEX, Log(EM_GETFIRSTVISIBLELINE)));
        return log.substr(start, log.find('\r', start) - start);
    }
    bool AtEnd() {
        SCROLLINFO bar{};
        bar.cbSize = sizeof bar;
        bar.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        return GetScrollInfo(Item(IDC_LOG), SB_VERT, &bar) && bar.nPos + static_cast<int>(bar.nPage) > bar.nMax;
    }
    std::string Caption() {
        char text[256];
        GetWindowTextA(window, text, sizeof text);
        return text;
    }
    void Receive(const std::string& text) {
        const std::size_t before = Text(IDC_LOG).size();
        server.Send(Z(text));
        ASSERT_TRUE(Pump(5000, [&] { return Text(IDC_LOG).size() > before; }));
    }
};

TEST_F(LogReading, ScrolledUpTheViewAndTheSelectionStayUntilTheUserIsBackAtTheEnd) {
    // Selecting may scroll the view to the selection; the user scrolls on.
    Log(EM_SETSEL, 3, 20);
    Log(EM_LINESCROLL, 0, -1000000);
    Log(EM_LINESCROLL, 0, 10);
    ASSERT_EQ(TopLine(), "Zeile 10");
    ASSERT_FALSE(AtEnd());

    Receive("anna: neu");
    Receive("bert: noch neuer");
    EXPECT_EQ(TopLine(), "Zeile 10");
    EXPECT_EQ(Selection(), std::make_pair(DWORD{3}, DWORD{20}));
    EXPECT_EQ(Caption(), CAPTION_WITH_NEW_TEXT);
    EXPECT_EQ(Text(IDC_LOG).substr(Text(IDC_LOG).size() - 27), "anna: neu\r\nbert: noch neuer");
    EXPECT_EQ(logLength, static_cast<int>(Text(IDC_LOG).size()) + 1);

    // Back at the end the caption is the window's own again, and the next
    // text scrolls in as before.
    Log(EM_LINESCROLL, 0, 1000000);
    EXPECT_TRUE(Pump(2000, [&] { return Caption() == CAPTION; }));
    Receive("carl: unten");
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(Caption(), CAPTION);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LogReading, AtTheEndNewTextScrollsIntoViewAndTheCaretFollows) {
    Log(EM_LINESCROLL, 0, 1000000);
    const std::string top = TopLine();
    for (int k = 0; k < 5; ++k) Receive("anna: " + std::to_string(k));
    EXPECT_TRUE(AtEnd());
    EXPECT_NE(TopLine(), top);
    const DWORD end = static_cast<DWORD>(Text(IDC_LOG).size());
    EXPECT_EQ(Selection(), std::make_pair(end, end));
    EXPECT_EQ(Caption(), CAPTION);

    // A selection at the end stays while the view follows the new text.
    Log(EM_SETSEL, 0, 9);
    Log(EM_LINESCROLL, 0, 1000000);
    Receive("anna: mehr");
    EXPECT_TRUE(AtEnd());
    EXPECT_EQ(Selection(), std::make_pair(DWORD{0}, DWORD{9}));
}

TEST_F(LogReading, ClearingTheLogEndsTheHint) {
    Log(EM_LINESCROLL, 0, -1000000);
    Receive("anna: neu");
    ASSERT_EQ(Caption(), CAPTION_WITH_NEW_TEXT);
    Click(IDC_CLEAR);
    EXPECT_EQ(Caption(), CAPTION);
}


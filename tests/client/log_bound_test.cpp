// The log keeps the newest lines within its bounds of lines and of
// characters, dropping the oldest from its top, and its bookkeeping stays
// the log's length plus one.

#include <string>

#include "client/receiving.h"
#include "client_fixture.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "ui/resource.h"

using namespace plat;

class LogBound : public ClientTest {
protected:
    // Puts lines into the log as if they had been received.
    void FillLog(int count, const std::string& body) {
        std::string all;
        for (int k = 0; k < count; ++k) {
            if (k) all += "\r\n";
            all += std::to_string(k) + ":" + body;
        }
        SetText(IDC_LOG, all);
        logLength = static_cast<int>(all.size()) + 1;
    }
    LRESULT Lines() { return SendDlgItemMessageA(window, IDC_LOG, EM_GETLINECOUNT, 0, 0); }
    LRESULT Length() { return SendDlgItemMessageA(window, IDC_LOG, WM_GETTEXTLENGTH, 0, 0); }
    std::string FirstLine() {
        char text[16];
        GetDlgItemTextA(window, IDC_LOG, text, sizeof text);
        std::string line = text;
        return line.substr(0, line.find(':'));
    }
    // Sends bytes from the relay's side and serves the window until the log
    // has taken them.
    void Receive(const std::string& bytes) {
        const int before = logLength;
        server.Send(bytes);
        ASSERT_TRUE(Pump(10000, [&] { return logLength != before; }));
        Pump(50);
    }
};

TEST_F(LogBound, KeepsTheNewestLines) {
    OpenWindow(true);
    ConnectToPeer();
    FillLog(MAX_LOG_LINES, "Zeile");
    ASSERT_EQ(Lines(), MAX_LOG_LINES);

    Receive(std::string("neu") + '\0');
    EXPECT_EQ(Lines(), MAX_LOG_LINES);
    EXPECT_EQ(FirstLine(), "1");
    EXPECT_EQ(logLength, Length() + 1);

    // A thousand empty texts in one receive: a thousand lines go at once.
    Receive(std::string(1000, '\0'));
    EXPECT_EQ(Lines(), MAX_LOG_LINES);
    EXPECT_EQ(FirstLine(), "1001");
    EXPECT_EQ(logLength, Length() + 1);

    // Texts that break their line with a line feed alone: two lines each.
    std::string feeds;
    for (int k = 0; k < 500; ++k) feeds += std::string("x\ny") + '\0';
    Receive(feeds);
    EXPECT_EQ(Lines(), MAX_LOG_LINES);
    EXPECT_EQ(FirstLine(), "2001");
    EXPECT_EQ(logLength, Length() + 1);
    Receive(std::string("ENDE") + '\0');
    EXPECT_EQ(FirstLine(), "2002");
    EXPECT_EQ(logLength, Length() + 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LogBound, KeepsItsCharactersWithinTheirBound) {
    OpenWindow(true);
    ConnectToPeer();
    const std::string body(65000, 'x');  // long lines: few of them fill the bound
    const int count = MAX_LOG_LENGTH / (static_cast<int>(body.size()) + 8);
    FillLog(count, body);

    Receive(std::string(60000, 'y') + '\0');
    EXPECT_LE(Length(), MAX_LOG_LENGTH);
    EXPECT_EQ(FirstLine(), "1");
    EXPECT_EQ(Lines(), count);
    EXPECT_EQ(logLength, Length() + 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(LogBound, ScrolledUpTheLineInViewStaysWhileOldLinesLeave) {
    OpenWindow(true);
    ConnectToPeer();
    FillLog(MAX_LOG_LINES, "Zeile");
    auto firstVisible = [&] { return SendDlgItemMessageA(window, IDC_LOG, EM_GETFIRSTVISIBLELINE, 0, 0); };
    SendDlgItemMessageA(window, IDC_LOG, EM_LINESCROLL, 0, -MAX_LOG_LINES);
    SendDlgItemMessageA(window, IDC_LOG, EM_LINESCROLL, 0, 1000);
    ASSERT_EQ(firstVisible(), 1000);

    // Fifty texts: fifty lines leave at the top, "1000:Zeile" stays in view.
    Receive(std::string(50, '\0'));
    EXPECT_EQ(FirstLine(), "50");
    EXPECT_EQ(firstVisible(), 950);
    EXPECT_EQ(Lines(), MAX_LOG_LINES);
    EXPECT_EQ(logLength, Length() + 1);
}

TEST_F(LogBound, TimeStampsCountInTheBoundAndTheBookkeeping) {
    WriteSetting("Zeitstempel", "True");
    OpenWindow(true);
    ConnectToPeer();
    FillLog(MAX_LOG_LINES, "Zeile");
    Receive(std::string("neu") + '\0' + "auch" + '\0');
    EXPECT_EQ(Lines(), MAX_LOG_LINES);
    EXPECT_EQ(FirstLine(), "2");
    EXPECT_EQ(logLength, Length() + 1);

    std::string log(static_cast<std::size_t>(Length()) + 1, '\0');
    GetDlgItemTextA(window, IDC_LOG, log.data(), static_cast<int>(log.size()));
    log.resize(static_cast<std::size_t>(Length()));
    const std::size_t filled = log.rfind("Zeile\r\n");
    ASSERT_NE(filled, std::string::npos);
    const std::string added = log.substr(filled + 7);
    EXPECT_TRUE(StampAt(added, 0) && StampAt(added, 13)) << added;
    EXPECT_EQ(added.substr(8, 5) + added.substr(21), "neu\r\nauch") << added;
}

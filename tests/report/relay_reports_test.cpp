// The relay's reports in the chat program: the relay's thread hands them
// over and goes on; the main window shows them one after the other.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/relay_reports.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "server/relay_events.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

const char* const SOCKET_ERROR_REPORT = "PlaudoServer: Socket Error%s";

std::string Formatted(const char* message, int code) {
    char text[REPORT_BUFFER_SIZE];
    FormatReport(message, code, text, sizeof text);
    return text;
}

// Reports from a thread of its own, each with its own last socket error.
void ReportFromAnotherThread(const std::vector<int>& codes) {
    std::thread relay([&] {
        for (int code : codes) {
            WSASetLastError(code);
            ReportRelayError(SOCKET_ERROR_REPORT);
        }
    });
    relay.join();
}

// The real main window, on settings that start neither a relay nor a
// connection; every box is recorded.
class RelayReports : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        boxes.WhileOpen([this](const test::MessageBoxCall&) { InsideBox(); });
        ASSERT_TRUE(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0));
    }

    void InsideBox() {
        ++open;
        if (open > mostOpen) mostOpen = open;
        if (whileOpen) {
            auto action = std::move(whileOpen);
            whileOpen = {};
            action();
        }
        --open;
    }

    int open = 0;
    int mostOpen = 0;
    std::function<void()> whileOpen;  // runs inside the next box
};

TEST_F(RelayReports, WaitWithTheirOwnErrorCodeAndAreShownInOrderByTheMainWindow) {
    ReportFromAnotherThread({WSAECONNRESET, WSAETIMEDOUT});
    EXPECT_TRUE(boxes.empty()) << "shown before the UI thread served its messages";
    test::PumpMessages(200, [&] { return boxes.size() >= 2; });
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, Formatted(SOCKET_ERROR_REPORT, WSAECONNRESET));
    EXPECT_EQ(boxes[1].text, Formatted(SOCKET_ERROR_REPORT, WSAETIMEDOUT));
    for (const test::MessageBoxCall& box : boxes.Calls()) {
        EXPECT_EQ(box.caption, "Plaudo");
        EXPECT_EQ(box.style, MB_ICONERROR);
        EXPECT_EQ(box.owner, mainWindow);
        EXPECT_TRUE(box.fromUiThread);
    }
}

// A text already waiting is not queued again, and past the bound reports
// are dropped; once shown, a text may wait again.
TEST_F(RelayReports, WhatWaitsIsBounded) {
    std::vector<int> codes(3, WSAECONNRESET);
    const int distinct[] = {10014, 10022, 10024, 10037, 10038, 10041, 10043, 10044, 10045, 10047,
                            10048, 10049, 10050, 10051, 10052, 10053, 10055, 10056, 10057, 10058};
    codes.insert(codes.end(), std::begin(distinct), std::end(distinct));
    ReportFromAnotherThread(codes);
    test::PumpMessages(200);
    ASSERT_EQ(boxes.size(), static_cast<std::size_t>(RELAY_REPORT_BOUND));
    EXPECT_EQ(boxes[0].text, Formatted(SOCKET_ERROR_REPORT, WSAECONNRESET));
    EXPECT_EQ(boxes[1].text, Formatted(SOCKET_ERROR_REPORT, distinct[0]));
    EXPECT_EQ(boxes.back().text, Formatted(SOCKET_ERROR_REPORT, distinct[RELAY_REPORT_BOUND - 2]));

    ReportFromAnotherThread({WSAECONNRESET});
    test::PumpMessages(100);
    ASSERT_EQ(boxes.size(), static_cast<std::size_t>(RELAY_REPORT_BOUND) + 1);
    EXPECT_EQ(boxes.back().text, Formatted(SOCKET_ERROR_REPORT, WSAECONNRESET));
}

// While a box is open its loop serves posted messages, and a report that
// arrives meanwhile comes as a box of its own once the open one is closed,
// never on top of it. (The recorder serves the messages as that loop
// would.)
TEST_F(RelayReports, OneBoxAtATimeAlsoWhenReportsArriveWhileOneIsOpen) {
    whileOpen = [] {
        ReportFromAnotherThread({WSAETIMEDOUT, WSAENOBUFS});
        test::PumpMessages(100);
    };
    ReportFromAnotherThread({WSAECONNRESET});
    test::PumpMessages(300, [&] { return boxes.size() >= 3; });
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(boxes[0].text, Formatted(SOCKET_ERROR_REPORT, WSAECONNRESET));
    EXPECT_EQ(boxes[1].text, Formatted(SOCKET_ERROR_REPORT, WSAETIMEDOUT));
    EXPECT_EQ(boxes[2].text, Formatted(SOCKET_ERROR_REPORT, WSAENOBUFS));
}

}  // namespace

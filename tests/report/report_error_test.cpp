// The error reporter: the texts it shows, the icon, the caption, the owner,
// and reports from a second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

const char* const CONNECT_FAILED = "FEHLER: Verbindung zum Server konnte nicht erstellt werden%s";
// The escape \xF6 is one byte, the o umlaut in the Windows code page. It ends before "st" only
// because s is no hex digit. A following letter from a to f would be taken into it.
const char* const LOOKUP_FAILED = "FEHLER: Servername konnte nicht aufgel\xF6st werden%s";

// Records every box instead of showing it.
class ReportTest : public ::testing::Test {
protected:
    // Gives the one box a test expects. EXPECT is used because gtest's ASSERT needs a function
    // returning void. With no box it gives an empty call, so the caller's comparisons go on
    // without reading the front of an empty list.
    plat::test::MessageBoxCall Only() {
        EXPECT_EQ(boxes.size(), 1u);
        return boxes.empty() ? plat::test::MessageBoxCall{} : boxes.front();
    }

    // Only() counts everything held here, so a test that reports in a loop clears it at the start
    // of each round.
    BoxRecorder boxes;
};

TEST_F(ReportTest, RefusedConnectionShowsTheExplanationAfterAColonAndABlankLine) {
    // ReportError takes no code: it reads the calling thread's last socket error, so this has to
    // be set directly before the call.
    plat::WSASetLastError(10061);
    ReportError(CONNECT_FAILED, ReportLevel::Error);

    plat::test::MessageBoxCall box = Only();
    EXPECT_EQ(box.text,
              "FEHLER: Verbindung zum Server konnte nicht erstellt werden:\n\n"
              "The attempt to connect was forcefully rejected.");
    EXPECT_EQ(box.caption, "Plaudo");
    EXPECT_EQ(box.style, MB_ICONERROR);
    EXPECT_EQ(box.owner, nullptr);  // no main window yet
    EXPECT_TRUE(box.fromUiThread);
    EXPECT_EQ(plat::WSAGetLastError(), 10061);  // neither cleared nor set
}

TEST_F(ReportTest, CodeWithoutExplanationEndsTheMessageAtThePlaceholder) {
    // 10035 is a real WinSock code without an explanation. 0 and the negative values are no
    // WinSock errors at all. In each case the placeholder has to vanish, leaving neither "%s" nor
    // a colon behind.
    for (int code : {0, 10035, -1, INT_MIN}) {
        boxes.clear();
        plat::WSASetLastError(code);
        ReportError(LOOKUP_FAILED, ReportLevel::Warning);
        plat::test::MessageBoxCall box = Only();
        EXPECT_EQ(box.text, "FEHLER: Servername konnte nicht aufgel\xF6st werden") << code;
        EXPECT_EQ(box.style, MB_ICONWARNING);
    }
}

TEST_F(ReportTest, MessageWithoutPlaceholderIsShownUnchanged) {
    // 10061, 11001 and 10048 do have explanations, but with no placeholder there is no place for
    // them in the text.
    for (int code : {0, 10061, 11001, 10048}) {
        boxes.clear();
        plat::WSASetLastError(code);
        ReportError("Hier fehlt noch was!!", ReportLevel::Plain);
        plat::test::MessageBoxCall box = Only();
        EXPECT_EQ(box.text, "Hier fehlt noch was!!") << code;
        EXPECT_EQ(box.style, MB_OK);
    }
}

// Values 0 to 3 are translated, so 1 gives 0x30. Anything else becomes the style as it is: 64
// stays 64, and -1 becomes 0xFFFFFFFF when converted to unsigned.
TEST_F(ReportTest, LevelsPickTheIconAndOtherValuesAreHandedOn) {
    const struct {
        int level;
        unsigned style;
    } cases[] = {
        {0, 0x00},  {1, 0x30}, {2, 0x10},     {3, 0x40},  // Plain, Warning, Error, Info
        {64, 64},   {4, 4},    {0x31, 0x31},  {-1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        boxes.clear();
        const auto level = static_cast<ReportLevel>(c.level);
        ReportError("Hier fehlt noch was!!", level);
        EXPECT_EQ(Only().style, c.style) << c.level;
        EXPECT_EQ(ReportStyle(level), c.style) << c.level;
    }
}

// FALSE tells the dialog manager that the message was not handled. The owner test needs just a
// window handle, so the real main window's procedure stays out of it.
plat::INT_PTR CALLBACK Unhandled(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) { return FALSE; }

TEST_F(ReportTest, TheMainWindowOwnsTheBoxOnceItExists) {
    // A modeless dialog: the call returns at once with the handle, and the report can follow
    // without a message loop.
    mainWindow = plat::CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, Unhandled, 0);
    ASSERT_NE(mainWindow, nullptr);
    ReportError("Hier fehlt noch was!!", ReportLevel::Plain);
    EXPECT_EQ(Only().owner, mainWindow);
}

TEST_F(ReportTest, ASecondThreadReportsItsOwnLastError) {
    // On Windows the last socket error is the thread's last error of any
    // system call: it is set and read here with no system call between.
    std::atomic<int> step{0};
    // The steps force one order: the relay sets 10048 (step 1), the main thread sets 10061 and
    // reads it back (step 2), then the relay reports. An error code shared by the threads would be
    // 10061 by then and give the wrong text.
    std::thread relay([&step] {
        plat::WSASetLastError(10048);
        step = 1;
        while (step != 2) std::this_thread::yield();
        ReportError("PlaudoServer: Socket Error%s", ReportLevel::Error);
    });
    plat::WSASetLastError(10061);
    while (step != 1) std::this_thread::yield();
    EXPECT_EQ(plat::WSAGetLastError(), 10061);
    step = 2;
    // Joined before the boxes are read, since the relay's thread is the one that adds to them.
    relay.join();

    plat::test::MessageBoxCall box = Only();
    // ReportError shows the box on the thread that calls it and does not hand it to the UI thread.
    EXPECT_FALSE(box.fromUiThread);
    EXPECT_EQ(box.text, std::string("PlaudoServer: Socket Error") + SocketErrorText(10048));
    EXPECT_EQ(box.caption, "Plaudo");
}

TEST_F(ReportTest, ReportsFromBothThreadsAtOnceKeepTheirOwnTexts) {
    const int rounds = 200;
    // Makes a thread body for one code. The code is captured by value because the parameter is
    // gone once reporter returns. rounds needs no capture as long as it stays a constant.
    auto reporter = [](int code) {
        return [code] {
            // Set before each report: a report is a system call on Windows,
            // which may leave another last error behind.
            for (int i = 0; i < rounds; ++i) {
                plat::WSASetLastError(code);
                ReportError("FEHLER: Fehler beim Empfangen%s", ReportLevel::Error);
            }
        };
    };
    std::thread first(reporter(10054));
    std::thread second(reporter(11001));
    first.join();
    second.join();

    // 400 boxes: none may be lost when both threads record at once.
    ASSERT_EQ(boxes.size(), 2u * rounds);
    const std::string reset = std::string("FEHLER: Fehler beim Empfangen") + SocketErrorText(10054);
    const std::string unknown = std::string("FEHLER: Fehler beim Empfangen") + SocketErrorText(11001);
    int resets = 0;
    for (const plat::test::MessageBoxCall& box : boxes.Calls()) {
        // Texts mixed in a buffer used by both threads would match neither string. ASSERT stops at
        // the first such box instead of listing up to 400.
        ASSERT_TRUE(box.text == reset || box.text == unknown) << box.text;
        resets += box.text == reset;
    }
    // As each box has one of the two texts, 200 resets out of 400 leave exactly 200 for the other
    // thread.
    EXPECT_EQ(resets, rounds);
}

// The WinSock codes that have an explanation, and no others.
const int EXPLAINED_CODES[] = {10014, 10022, 10024, 10037, 10038, 10041, 10043, 10044, 10045, 10047,
                               10048, 10049, 10050, 10051, 10052, 10053, 10054, 10055, 10056, 10057,
                               10058, 10060, 10061, 10065, 10067, 10091, 10092, 11001, 11002, 11004};

TEST(SocketErrorText, ExactlyTheThirtyCodesHaveATextStartingWithAColonAndABlankLine) {
    auto explained = [](int code) {
        for (int c : EXPLAINED_CODES)
            if (c == code) return true;
        return false;
    };
    // The range takes in all the listed codes and the gaps between them, such as 10023 and 11003,
    // so an explanation added for an unlisted code fails here.
    for (int code = -1000; code <= 20000; ++code) {
        const char* text = SocketErrorText(code);
        ASSERT_EQ(text != nullptr, explained(code)) << code;
        if (text) {
            // The text is put straight behind the message, so it has to bring its own colon and
            // blank line.
            EXPECT_EQ(std::strncmp(text, ":\n\n", 3), 0) << code;
        }
    }
    for (int code : {INT_MIN, INT_MAX, 0}) EXPECT_EQ(SocketErrorText(code), nullptr) << code;
}

// Compared byte for byte, so rewording one of these explanations means changing it here too.
TEST(SocketErrorText, WholeTexts) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {10014, ":\n\nAn parameter is not a valid."},
        {10049, ":\n\nThe specified address is not a valid address for this machine"},
        {10048,
         ":\n\nThe socket's local address is already in use and the socket was not marked to allow address reuse "
         "with SO_REUSEADDR. This error usually occurs during execution of the bind function, but could be delayed "
         "until this function if the bind was to a partially wild-card address (involving ADDR_ANY) and if a "
         "specific address needs to be \"committed\" at the time of this function."},
        {10054,
         ":\n\nThe virtual circuit was reset by the remote side executing a \"hard\" or \"abortive\" close. For UPD "
         "sockets, the remote host was unable to deliver a previously sent UDP datagram and responded with a \"Port "
         "Unreachable\" ICMP packet. The application should close the socket as it is no longer usable."},
        {10061, ":\n\nThe attempt to connect was forcefully rejected."},
        {11001, ":\n\nAuthoritative Answer Host not found."},
        {11004, ":\n\nValid name, no data record of requested type."},
    };
    for (const auto& c : cases) EXPECT_STREQ(SocketErrorText(c.code), c.text) << c.code;
}

TEST(FormatReport, PercentSignsOtherThanThePlaceholderStayAsTheyAre) {
    char out[REPORT_BUFFER_SIZE];
    // Only the first %s is replaced; the second stays. Were the message used as a printf format,
    // %d and %n would fetch arguments that were never passed.
    FormatReport("100% %d %n sicher%s %s", 10061, out, sizeof out);
    EXPECT_STREQ(out, "100% %d %n sicher:\n\nThe attempt to connect was forcefully rejected. %s");
    // Here the byte after the percent sign is already the terminator, so the search for the
    // placeholder must end there.
    FormatReport("%", 10061, out, sizeof out);
    EXPECT_STREQ(out, "%");
}

TEST(FormatReport, NeverWritesPastTheBuffer) {
    char out[32];
    std::memset(out, '#', sizeof out);
    // Size 20 leaves room for 19 characters and the NUL, which cuts the message right after
    // "beim", before the placeholder is reached.
    FormatReport("FEHLER: Fehler beim Empfangen%s", 10061, out, 20);
    EXPECT_STREQ(out, "FEHLER: Fehler beim");
    // Index 20 is the first byte beyond the size given; the fill character shows it was left
    // alone.
    EXPECT_EQ(out[20], '#');

    // The message alone must be longer than REPORT_BUFFER_SIZE, so that the cut falls among the
    // x's. If that constant grows past 2000, this length has to grow too.
    std::string longMessage(2000, 'x');
    longMessage += "%s";
    // The eight spare bytes keep the check behind the buffer's end inside the array.
    char full[REPORT_BUFFER_SIZE + 8];
    std::memset(full, '#', sizeof full);
    FormatReport(longMessage.c_str(), 10061, full, REPORT_BUFFER_SIZE);
    EXPECT_EQ(std::strlen(full), static_cast<size_t>(REPORT_BUFFER_SIZE - 1));
    EXPECT_EQ(full[REPORT_BUFFER_SIZE], '#');
}

}  // namespace

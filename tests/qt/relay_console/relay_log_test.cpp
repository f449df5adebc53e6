// plaudo-relay's log never holds the relay up: a standard error that
// nobody reads, one whose reader has gone, and none at all.
#include "console_support.h"  // before the system headers

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

#include "support/free_port.h"

using namespace relayconsole;
using namespace relaytest;

namespace {

// Newcomers that arrive and leave at once: two notices each, which the
// observer reads before the next one comes.
void ComeAndGo(int port, RelayClient& observer, int times) {
    for (int i = 0; i < times; ++i) {
        {
            RelayClient passing;
            ASSERT_NO_FATAL_FAILURE(Join(passing, port));
            ASSERT_EQ(observer.Read(), ARRIVED);
        }
        ASSERT_EQ(observer.Read(), CLOSED);
    }
}

// A newcomer chats with anna: every text reaches both, in order; then it
// leaves. Two notices.
void Chat(int port, RelayClient& anna, int texts) {
    {
        RelayClient bert;
        ASSERT_NO_FATAL_FAILURE(Join(bert, port));
        ASSERT_EQ(anna.Read(), ARRIVED);
        for (int i = 0; i < texts; ++i) {
            const std::string text = "bert: " + std::to_string(i);
            ASSERT_TRUE(bert.SendText(text));
            ASSERT_EQ(bert.Read(), text);
            ASSERT_EQ(anna.Read(), text);
        }
    }
    ASSERT_EQ(anna.Read(), CLOSED);
}

// The notice lines in a log, and the lines the warnings say were dropped.
int NoticesWrittenOrDropped(const std::string& log) {
    int count = 0;
    for (std::size_t at = 0; (at = log.find("Notice: ", at)) != std::string::npos; ++at) ++count;
    static const std::regex warning("Warning: ([0-9]+) log lines dropped\n");
    for (std::sregex_iterator it(log.begin(), log.end(), warning), end; it != end; ++it)
        count += std::stoi((*it)[1]);
    return count;
}

// The relay goes on while its standard error takes nothing (a pager held,
// a terminal stopped): texts and newcomers as ever. Once it is read again,
// a warning says how many lines were dropped; every notice is either
// written or counted.
TEST(RelayLog, AStandardErrorNobodyReadsHoldsNothingUp) {
    RelayProcess relay(OnLoopback({"--verbose"}), {.errors = ErrorStream::Pipe});
    const int port = relay.Port();
    ASSERT_GT(port, 0) << relay.Errors();
    RelayClient anna;
    ASSERT_NO_FATAL_FAILURE(Join(anna, port));

    // Far more lines than the pipe's page and the log's buffer hold.
    constexpr int PASSING = 2000;
    ASSERT_NO_FATAL_FAILURE(ComeAndGo(port, anna, PASSING));
    ASSERT_NO_FATAL_FAILURE(Chat(port, anna, 200));

    ASSERT_TRUE(relay.WaitForError("log lines dropped\n", READ_MS)) << relay.Errors().substr(0, 3000);
    ASSERT_NO_FATAL_FAILURE(ComeAndGo(port, anna, 1));
    ExpectStopped(relay, {&anna});
    const std::string log = relay.Errors();
    static const std::regex warningThenNotice("Warning: [0-9]+ log lines dropped\nNotice: ");
    EXPECT_TRUE(std::regex_search(log, warningThenNotice));
    // anna's arrival, each passer's arrival and leave, bert's, the stop.
    EXPECT_EQ(NoticesWrittenOrDropped(log), 1 + 2 * (PASSING + 1) + 2 + 1);
}

// A reader that has gone raises no SIGPIPE that ends the relay, and a
// process without standard error at all serves as well; no line of its
// log ever reaches a client.
TEST(RelayLog, AStandardErrorThatIsGoneIsIgnored) {
    for (const ErrorStream errors : {ErrorStream::Pipe, ErrorStream::Closed}) {
        SCOPED_TRACE(errors == ErrorStream::Pipe ? "reader gone" : "closed");
        const int port = FreePort();
        RelayProcess relay({"--bind", "127.0.0.1", "--port", std::to_string(port), "--verbose"}, {.errors = errors});
        if (errors == ErrorStream::Pipe) {
            ASSERT_EQ(relay.Port(), port);
            relay.CloseErrorPipe();
        }
        RelayClient first;
        for (int attempt = 0; !first.Connect(port) && attempt < 200; ++attempt) ::usleep(10000);
        ASSERT_TRUE(first.Connected());
        ASSERT_EQ(first.Read(), ARRIVED);
        ASSERT_NO_FATAL_FAILURE(ComeAndGo(port, first, 100));
        ASSERT_NO_FATAL_FAILURE(Chat(port, first, 20));
        ExpectStopped(relay, {&first}, SIGTERM);
    }
}

}  // namespace

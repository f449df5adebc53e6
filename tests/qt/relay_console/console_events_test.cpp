// The console control events of the POSIX backend: SIGINT and SIGTERM reach
// the handlers as Windows delivers its console events.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace plat;

namespace {

struct Call {
    char handler;
    DWORD event;
    std::thread::id thread;
};

std::mutex callsMutex;
std::vector<Call> calls;

void Record(char handler, DWORD event) {
    std::lock_guard lock(callsMutex);
    calls.push_back({handler, event, std::this_thread::get_id()});
}

std::vector<Call> CallsAfter(std::size_t count, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            std::lock_guard lock(callsMutex);
            if (calls.size() >= count || std::chrono::steady_clock::now() >= deadline) return calls;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

BOOL WINAPI Passes(DWORD event) {
    Record('p', event);
    return FALSE;
}

BOOL WINAPI Takes(DWORD event) {
    Record('t', event);
    return TRUE;
}

BOOL WINAPI TakesAndSays(DWORD event) {
    std::fprintf(stderr, "handled event %u\n", static_cast<unsigned>(event));
    return TRUE;
}

TEST(ConsoleEvents, HandlersRunLastAddedFirstOnAThreadOfTheirOwn) {
    ASSERT_TRUE(SetConsoleCtrlHandler(Takes, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(Passes, TRUE));
    ::raise(SIGINT);
    std::vector<Call> seen = CallsAfter(2, 5000);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].handler, 'p');
    EXPECT_EQ(seen[1].handler, 't');
    for (const Call& call : seen) {
        EXPECT_EQ(call.event, CTRL_C_EVENT);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }

    EXPECT_TRUE(SetConsoleCtrlHandler(Passes, FALSE));
    EXPECT_FALSE(SetConsoleCtrlHandler(Passes, FALSE));  // no longer there

    // Ignored, Ctrl+C reaches no handler; taken again, it does.
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
    ::raise(SIGINT);
    EXPECT_EQ(CallsAfter(3, 300).size(), 2u);
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
    ::raise(SIGINT);
    seen = CallsAfter(3, 5000);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].handler, 't');
}

// An event that no handler takes ends the process as the signal would; so
// does the end of a close event's handlers, whatever they return.
TEST(ConsoleEvents, UnhandledAndCloseEventsEndTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int signal;
        PHANDLER_ROUTINE handler;
        const char* says;
    } cases[] = {
        {SIGINT, Passes, ""},
        {SIGTERM, TakesAndSays, "handled event 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                SetConsoleCtrlHandler(c.handler, TRUE);
                ::raise(c.signal);
                std::this_thread::sleep_for(std::chrono::seconds(10));
                std::_Exit(0);
            },
            testing::KilledBySignal(c.signal), c.says);
    }
}

}  // namespace

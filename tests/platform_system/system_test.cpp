// Threads, events and the login name.
#include "platform/login_name.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace plat;

namespace {

// Exercises the Win32-style threads and events, with a counter shared between the test and its
// threads. Count raises the counter before it sets the event, so a test that has waited for the
// event can rely on the new number. The login name is tested separately, through its buffer size
// rules.
std::atomic<int> ran{0};

DWORD WINAPI Count(LPVOID event) {
    ran.fetch_add(1);
    SetEvent(static_cast<HANDLE>(event));
    return 0;
}

TEST(Threads, RunDetachedAndSignalTheirEnd) {
    // An auto-reset event: each successful wait clears it, so the same event can report the second
    // thread as well.
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Count, done, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(CloseHandle(thread));

    // A handle closed at once leaves the thread running.
    EXPECT_TRUE(CloseHandle(CreateThread(nullptr, 0, Count, done, 0, nullptr)));
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 2);
    EXPECT_TRUE(CloseHandle(done));
}

TEST(Events, AutoAndManualReset) {
    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 10), WAIT_TIMEOUT);  // the wait took the signal
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Created unset, so a wait of zero returns at once with a timeout.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);  // stays set
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    CloseHandle(automatic);
    CloseHandle(manual);
}

TEST(LoginName, IsKnownAndFitsTheProgramsBuffer) {
    char name[256];
    DWORD size = sizeof name;
    ASSERT_TRUE(GetUserNameA(name, &size));
    EXPECT_GT(std::strlen(name), 0u);
    EXPECT_LE(std::strlen(name), 255u);
    // On return the size counts the terminator too.
    EXPECT_EQ(size, std::strlen(name) + 1);

    // Too small a buffer: FALSE, and the size it needs.
    char tiny[1] = {'x'};
    DWORD tinySize = sizeof tiny;
    // One byte has room for the terminator alone, and the name was just shown not to be empty.
    EXPECT_FALSE(GetUserNameA(tiny, &tinySize));
    EXPECT_EQ(tinySize, size);
}

}  // namespace

// The relay under load: 63 clients talk at once through the real relay
// thread, and every client checks every text it receives.
#include "support/relay_thread_host.h"  // before the system headers

#include "load.h"

#include "server/relay_server.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Texts per sender: PLAUDO_SOAK_TEXTS when set (the long run), otherwise a
// count that keeps the test within seconds, fewer in the slower sanitizer
// builds.
int TextsPerSender(int normal) {
    if (const char* set = std::getenv("PLAUDO_SOAK_TEXTS")) return std::atoi(set);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return normal / 4;
#else
    return normal;
#endif
}

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

::testing::AssertionResult NothingLost(const load::Tally& t, std::uint64_t expected) {
    if (t.checked == expected && t.lost == 0 && t.repeated == 0 && t.corrupted == 0 && t.strangers == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "checked " << t.checked << " of " << expected << ", lost " << t.lost
                                         << ", repeated " << t.repeated << ", corrupted " << t.corrupted
                                         << ", strangers " << t.strangers << "; first: " << t.firstProblem;
}

// A copy of the program's client in a process of its own, talked to
// through its standard input and output.
struct ProgramClient {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string output;

    bool Start(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> argv;
        std::string binary = PROGRAM_CLIENT_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toChild = in[1];
        fromChild = out[0];
        return spawned == 0;
    }

    // The next line of its output, without the line break; empty after ms.
    std::string ReadLine(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const std::size_t end = output.find('\n');
            if (end != std::string::npos) {
                std::string line = output.substr(0, end);
                output.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd ready{fromChild, POLLIN, 0};
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) return {};
            char chunk[512];
            const ssize_t n = ::read(fromChild, chunk, sizeof chunk);
            if (n <= 0) return {};
            output.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void Tell() { (void)!::write(toChild, "go\n", 3); }

    // Its exit code, -1 when it had to be killed.
    int Wait(int ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }

    ~ProgramClient() {
        if (toChild >= 0) ::close(toChild);
        if (fromChild >= 0) ::close(fromChild);
    }
};

// 63 clients, each sending and checking; the heap in use must not grow
// after warm-up (nothing in the process allocates once the crowd runs), nor
// the resident size once the relay's queues have been empty long enough to
// give their memory back.
void RunSoak(load::Options options) {
    relaytest::InstallRecorder();
    serverState = ServerState::Running;
    const int port = relaytest::StartRelay("0");
    ASSERT_NE(port, 0);
    if (const char* l = std::getenv("PLAUDO_SOAK_LONGEST")) options.longest = std::atoi(l);
    load::Crowd crowd;
    ASSERT_TRUE(crowd.Join(port, options));
    crowd.Start();

    const std::uint64_t total = static_cast<std::uint64_t>(options.senders) * options.texts;
    ASSERT_TRUE(relaytest::WaitUntil([&] { return crowd.TextsSent() >= total / 4; }, 60000));
    const long warm = ResidentKiB();
    const std::size_t heapWarm = mallinfo2().uordblks;
    const bool delivered = crowd.WaitUntilDelivered(240000);
    const std::size_t heapEnd = mallinfo2().uordblks;
    std::this_thread::sleep_for(std::chrono::milliseconds(RELAY_QUEUE_IDLE_MS + 500));
    const long end = ResidentKiB();
    const load::Tally t = crowd.Totals();
    EXPECT_TRUE(delivered) << crowd.TextsSent() << " of " << total << " sent";
    EXPECT_EQ(relaytest::Boxes().size(), 0u);
    crowd.Stop();
    EXPECT_TRUE(NothingLost(t, total * static_cast<std::uint64_t>(options.clients)));
    std::printf("soak: %llu texts sent, %llu checked, %llu bytes received; resident %ld KiB after warm-up, %ld KiB at the end\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(t.checked),
                static_cast<unsigned long long>(t.bytes), warm, end);
    EXPECT_EQ(heapEnd, heapWarm) << "heap blocks in use after warm-up";
#ifndef __SANITIZE_THREAD__
    // (ThreadSanitizer's shadow memory grows as memory is first touched, so
    // the resident size says nothing about the program there.)
    EXPECT_LT(end - warm, 4096) << "the process grew after warm-up";
#endif
    EXPECT_TRUE(relaytest::StopRelay());
}

// Texts of up to 16,000 bytes: each reaches the relay in one receive.
TEST(Soak, SixtyThreeClientsGetEveryTextWholeAndInOrder) {
    load::Options options;
    options.texts = TextsPerSender(200);
    options.seed = 7;
    options.longest = 16000;
    RunSoak(options);
}

// Texts up to 33,000 bytes: a long text can reach the relay in several
// receives although its sender sent it with one call; the relay holds its
// start until the rest has come.
TEST(Soak, TextsUpTo33000BytesArriveWhole) {
    load::Options options;
    options.texts = TextsPerSender(400);
    options.seed = 9;
    RunSoak(options);
}

}  // namespace

namespace {

// Copies of the program's client (the real window, each a process of its
// own) connect first, then the crowd runs through the relay thread; at the
// end each copy says what its log showed. Nobody may be dropped, and every
// copy must show every text of the senders on a line of its own, no box.
void RunWithProgramClients(const load::Options& options, int programCount) {
    relaytest::InstallRecorder();
    serverState = ServerState::Running;
    const int port = relaytest::StartRelay("0");
    ASSERT_NE(port, 0);

    std::unique_ptr<ProgramClient[]> programs(new ProgramClient[programCount]);
    for (int i = 0; i < programCount; ++i) {
        ASSERT_TRUE(programs[i].Start({std::to_string(port), std::to_string(options.senders),
                                       std::to_string(options.texts), std::to_string(options.seed),
                                       std::to_string(options.longest)}));
        ASSERT_EQ(programs[i].ReadLine(30000), "connected");
    }
    load::Crowd crowd;
    ASSERT_TRUE(crowd.Join(port, options));
    EXPECT_EQ(ProbeRelayServer().clientCount, options.clients + programCount);
    crowd.Start();
    const bool delivered = crowd.WaitUntilDelivered(240000);
    const load::Tally t = crowd.Totals();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(NothingLost(t, static_cast<std::uint64_t>(options.senders) * options.texts * options.clients));
    EXPECT_EQ(relaytest::Boxes().size(), 0u);
    EXPECT_EQ(ProbeRelayServer().clientCount, options.clients + programCount);

    for (int i = 0; i < programCount; ++i) programs[i].Tell();
    for (int i = 0; i < programCount; ++i) {
        const std::string result = programs[i].ReadLine(120000);
        std::printf("program client: %s\n", result.c_str());
        EXPECT_NE(result.find("missing=0 boxes=0 logLength=right problem="), std::string::npos) << result;
        EXPECT_EQ(programs[i].Wait(10000), 0);
    }
    crowd.Stop();
    EXPECT_TRUE(relaytest::StopRelay());
}

// Three copies of the program's client among 60 plain ones: the program's
// receive code frames every text under load, and its log shows each on a
// line of its own.
TEST(Soak, TheProgramsClientKeepsUpAndShowsEveryText) {
    load::Options options;
    options.clients = 60;
    options.senders = 60;
    options.texts = TextsPerSender(100);
    options.seed = 11;
    options.longest = 16000;
    RunWithProgramClients(options, 3);
}

// One peer floods long texts at about 1.8 MB/s, faster than a window laid
// out texts without blanks before: the program's own client may fall
// behind but is never dropped, and shows every text.
TEST(Soak, TheProgramsClientCatchesUpWithAFloodOfLongTexts) {
    load::Options options;
    options.clients = 1;
    options.senders = 1;
    options.texts = TextsPerSender(400);
    options.seed = 13;
    options.longest = 30000;  // about 15,000 bytes on average, one every 8 ms
    options.paceMs = 8;
    RunWithProgramClients(options, 1);
}

}  // namespace

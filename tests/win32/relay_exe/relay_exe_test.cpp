// plaudo-relay.exe, the console relay, under Wine: it says where it
// listens on standard error and relays between two clients on WinSock,
// also while nobody reads its standard error or its reader has gone; it
// carries a version resource as plaudo.exe does.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "win32/processes.h"

namespace {

constexpr DWORD WAIT_MS = 15000;

// The next text, "" when none comes in time.
std::string Next(SOCKET s) {
    std::string text;
    char c;
    while (recv(s, &c, 1, 0) == 1) {
        if (c == '\0') return text;
        text += c;
    }
    return "";
}

// The relay on 127.0.0.1 with its standard error into a pipe of one page,
// which the test reads (or does not).
class RelayOnPipe {
public:
    explicit RelayOnPipe(const std::string& options) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writeErrors;
        if (!CreatePipe(&errors_, &writeErrors, &inherit, 4096)) return;
        SetHandleInformation(errors_, HANDLE_FLAG_INHERIT, 0);
        std::string commandLine = CommandLineOf(PLAUDO_RELAY_PATH) + " --port 0 --bind 127.0.0.1 " + options;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = writeErrors;
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process_))
            process_.hProcess = nullptr;
        CloseHandle(writeErrors);
    }
    ~RelayOnPipe() {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 0);
            WaitForSingleObject(process_.hProcess, WAIT_MS);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        CloseErrors();
    }

    // The port of its start line, "Info: listening on 127.0.0.1:PORT"; 0
    // when it does not come.
    unsigned short Port() {
        const std::string prefix = "Info: listening on 127.0.0.1:";
        if (!ReadUntil("\n") || said_.rfind(prefix, 0) != 0) return 0;
        return static_cast<unsigned short>(std::stoi(said_.substr(prefix.size())));
    }
    // Reads standard error until it holds text, within WAIT_MS.
    bool ReadUntil(const std::string& text) {
        const DWORD start = GetTickCount();
        while (said_.find(text) == std::string::npos) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(errors_, nullptr, 0, nullptr, &waiting, nullptr)) return false;
            if (waiting == 0) {
                if (GetTickCount() - start > WAIT_MS) return false;
                Sleep(10);
                continue;
            }
            std::string chunk(waiting, '\0');
            DWORD got = 0;
            if (!ReadFile(errors_, chunk.data(), waiting, &got, nullptr)) return false;
            said_.append(chunk, 0, got);
        }
        return true;
    }
    const std::string& Said() const { return said_; }
    void CloseErrors() {
        if (errors_) CloseHandle(errors_);
        errors_ = nullptr;
    }
    bool Running() const { return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

private:
    HANDLE errors_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::string said_;
};

// Newcomers that arrive and leave, which the observer sees one by one,
// then a text from the observer that reaches it: the relay serves on.
void ComeAndGo(unsigned short port, SOCKET observer, int times) {
    for (int i = 0; i < times; ++i) {
        SOCKET passing = ConnectToLoopback(port, WAIT_MS);
        ASSERT_NE(passing, INVALID_SOCKET) << i;
        ASSERT_EQ(Next(passing), "Verbindung von 127.0.0.1 erhalten.") << i;
        ASSERT_EQ(Next(observer), "Verbindung von 127.0.0.1 erhalten.") << i;
        closesocket(passing);
        ASSERT_EQ(Next(observer), "Verbindung von 127.0.0.1 geschlossen.") << i;
    }
    const char text[] = "noch da";
    ASSERT_EQ(send(observer, text, sizeof text, 0), static_cast<int>(sizeof text));
    ASSERT_EQ(Next(observer), text);
}

TEST(RelayExe, SaysWhereItListensAndRelaysOnWinSock) {
    RelayOnPipe relay("");
    const unsigned short port = relay.Port();
    ASSERT_NE(port, 0) << relay.Said();

    SOCKET anna = ConnectToLoopback(port, WAIT_MS);
    ASSERT_NE(anna, INVALID_SOCKET);
    EXPECT_EQ(Next(anna), "Verbindung von 127.0.0.1 erhalten.");
    SOCKET bert = ConnectToLoopback(port, WAIT_MS);
    ASSERT_NE(bert, INVALID_SOCKET);
    EXPECT_EQ(Next(anna), "Verbindung von 127.0.0.1 erhalten.");
    EXPECT_EQ(Next(bert), "Verbindung von 127.0.0.1 erhalten.");
    const char text[] = "bert: Gr\xFC\xDF" "e \x80";
    ASSERT_EQ(send(bert, text, sizeof text, 0), static_cast<int>(sizeof text));
    EXPECT_EQ(Next(anna), text);
    EXPECT_EQ(Next(bert), text);

    closesocket(anna);
    closesocket(bert);
}

// Both executables carry the one version, as numbers and as the program's
// texts show it, each with a description and file name of its own.
TEST(RelayExe, CarriesTheVersionAsPlaudoExeDoes) {
    const struct {
        const char* path;
        const char* description;
        const char* fileName;
    } files[] = {
        {PLAUDO_RELAY_PATH, "Plaudo-Server f\xFCr die Konsole", "plaudo-relay.exe"},
        {PLAUDO_PROGRAM_PATH, "Plaudo: Plaudern im lokalen Netz", "plaudo.exe"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.fileName);
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(file.path, &handle);
        ASSERT_GT(size, 0u) << "no version resource";
        std::vector<char> data(size);
        ASSERT_TRUE(GetFileVersionInfoA(file.path, 0, size, data.data()));

        void* found = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(data.data(), "\\", &found, &length));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
        const DWORD high = MAKELONG(PLAUDO_VERSION_MINOR, PLAUDO_VERSION_MAJOR);
        const DWORD low = MAKELONG(0, PLAUDO_VERSION_PATCH);
        EXPECT_EQ(fixed->dwFileVersionMS, high);
        EXPECT_EQ(fixed->dwFileVersionLS, low);
        EXPECT_EQ(fixed->dwProductVersionMS, high);
        EXPECT_EQ(fixed->dwProductVersionLS, low);

        auto text = [&](const char* name) -> std::string {
            const std::string key = std::string("\\StringFileInfo\\040704E4\\") + name;
            if (!VerQueryValueA(data.data(), key.c_str(), &found, &length)) return "(none)";
            return static_cast<const char*>(found);
        };
        EXPECT_EQ(text("FileDescription"), file.description);
        EXPECT_EQ(text("OriginalFilename"), file.fileName);
        EXPECT_EQ(text("FileVersion"), PLAUDO_VERSION_TEXT);
        EXPECT_EQ(text("ProductVersion"), PLAUDO_VERSION_TEXT);
        EXPECT_EQ(text("ProductName"), "Plaudo");
    }
}

// Its log waits in a buffer of its own: a standard error that takes
// nothing holds nothing up, and once it is read again a warning says how
// many lines were dropped. A reader that has gone changes nothing either.
TEST(RelayExe, ItsStandardErrorNeverHoldsItUp) {
    for (const bool readerGone : {false, true}) {
        SCOPED_TRACE(readerGone ? "reader gone" : "nobody reads");
        RelayOnPipe relay("--verbose");
        const unsigned short port = relay.Port();
        ASSERT_NE(port, 0) << relay.Said();
        if (readerGone) relay.CloseErrors();
        SOCKET observer = ConnectToLoopback(port, WAIT_MS);
        ASSERT_NE(observer, INVALID_SOCKET);
        EXPECT_EQ(Next(observer), "Verbindung von 127.0.0.1 erhalten.");
        // More lines than the pipe and the log's buffer hold (about 1,800).
        ASSERT_NO_FATAL_FAILURE(ComeAndGo(port, observer, readerGone ? 100 : 1200));
        if (!readerGone) EXPECT_TRUE(relay.ReadUntil(" log lines dropped\n")) << relay.Said().substr(0, 2000);
        EXPECT_TRUE(relay.Running());
        closesocket(observer);
    }
}

}  // namespace

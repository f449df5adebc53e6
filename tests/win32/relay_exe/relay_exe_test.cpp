// plaudo-relay.exe, the console relay, under Wine: it says where it
// listens on standard error and relays between two clients on WinSock.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <string>

#include "win32/processes.h"

namespace {

constexpr DWORD WAIT_MS = 15000;

// The next text, "" when none comes in time.
std::string Next(SOCKET s) {
    // One byte per recv leaves whatever follows the terminator in the socket for the next call, so
    // nothing has to be carried over between calls. A closed or failed connection also gives "",
    // and an unfinished text is dropped.
    std::string text;
    char c;
    while (recv(s, &c, 1, 0) == 1) {
        if (c == '\0') return text;
        text += c;
    }
    return "";
}

TEST(RelayExe, SaysWhereItListensAndRelaysOnWinSock) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readErrors, writeErrors;
    ASSERT_TRUE(CreatePipe(&readErrors, &writeErrors, &inherit, 0));
    SetHandleInformation(readErrors, HANDLE_FLAG_INHERIT, 0);

    // Port 0 has the system pick a free port, so the real number is known only from the line the
    // relay prints.
    std::string commandLine = CommandLineOf(PLAUDO_RELAY_PATH) + " --port 0 --bind 127.0.0.1";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = writeErrors;
    PROCESS_INFORMATION relay{};
    ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &relay))
        << GetLastError();
    // Without this the pipe would keep a writer in this process, and the read loop below would
    // block forever if the relay exited before printing a line.
    CloseHandle(writeErrors);

    // "Info: listening on 127.0.0.1:PORT"
    std::string said;
    char c;
    DWORD got;
    while (said.find('\n') == std::string::npos && ReadFile(readErrors, &c, 1, &got, nullptr) && got == 1) said += c;
    const std::string prefix = "Info: listening on 127.0.0.1:";
    ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
    // stoi stops at the line end: "50123\n" gives 50123.
    const auto port = static_cast<unsigned short>(std::stoi(said.substr(prefix.size())));

    SOCKET anna = ConnectToLoopback(port, WAIT_MS);
    ASSERT_NE(anna, INVALID_SOCKET);
    EXPECT_EQ(Next(anna), "Verbindung von 127.0.0.1 erhalten.");
    SOCKET bert = ConnectToLoopback(port, WAIT_MS);
    ASSERT_NE(bert, INVALID_SOCKET);
    EXPECT_EQ(Next(anna), "Verbindung von 127.0.0.1 erhalten.");
    EXPECT_EQ(Next(bert), "Verbindung von 127.0.0.1 erhalten.");
    // The literal is split after \xDF because the e is a hex digit and would join the escape.
    const char text[] = "bert: Gr\xFC\xDF" "e \x80";
    // sizeof counts the terminating NUL, which Next needs to find the end of the text.
    ASSERT_EQ(send(bert, text, sizeof text, 0), static_cast<int>(sizeof text));
    EXPECT_EQ(Next(anna), text);
    EXPECT_EQ(Next(bert), text);

    closesocket(anna);
    closesocket(bert);
    TerminateProcess(relay.hProcess, 0);
    WaitForSingleObject(relay.hProcess, WAIT_MS);
    CloseHandle(relay.hProcess);
    CloseHandle(relay.hThread);
    CloseHandle(readErrors);
}

}  // namespace

/*
 * Runs the relay binary as a child and turns its standard error into text that a test can search.
 * The constructor makes the pipe and starts the child. ReadWaiting moves what the pipe holds into
 * said_, which only grows, and Port, WaitForError and Errors all work on it. Nothing reads in the
 * background, so the pipe drains only during those calls.
 */
#include "relay_process.h"

#include "processes.h"

namespace relaytest {

RelayProcess::RelayProcess(const std::string& options) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE writeErrors;
    if (!CreatePipe(&errors_, &writeErrors, &inherit, 4096)) return;
    // Both ends were created inheritable; a child holding the reading end too would keep the pipe
    // whole after CloseErrorPipe.
    SetHandleInformation(errors_, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = CommandLineOf(PLAUDO_RELAY_BINARY) + " " + options;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = writeErrors;
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process_))
        process_.hProcess = nullptr;
    // With this copy open the pipe would not break when the child ends, and WaitForError would
    // wait out its whole time.
    CloseHandle(writeErrors);
}

RelayProcess::~RelayProcess() {
    if (process_.hProcess) {
        TerminateProcess(process_.hProcess, 0);
        WaitForSingleObject(process_.hProcess, 15000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    CloseErrorPipe();
}

int RelayProcess::Port(DWORD ms) {
    const std::string prefix = "Info: listening on 127.0.0.1:";
    // The newline shows that the digits are complete; stoi stops there, so "...:2048\n" gives
    // 2048.
    if (!WaitForError("\n", ms) || said_.rfind(prefix, 0) != 0) return 0;
    return std::stoi(said_.substr(prefix.size()));
}

bool RelayProcess::ReadWaiting() {
    DWORD waiting = 0;
    if (!errors_ || !PeekNamedPipe(errors_, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    if (waiting == 0) return true;
    // Asking for no more than the peek reported keeps ReadFile from blocking.
    std::string chunk(waiting, '\0');
    DWORD got = 0;
    if (!ReadFile(errors_, chunk.data(), waiting, &got, nullptr)) return false;
    said_.append(chunk, 0, got);
    return true;
}

bool RelayProcess::WaitForError(const std::string& text, DWORD ms) {
    const DWORD start = GetTickCount();
    while (said_.find(text) == std::string::npos) {
        if (!ReadWaiting() || GetTickCount() - start > ms) return false;
        Sleep(10);
    }
    return true;
}

std::string RelayProcess::Errors() {
    ReadWaiting();
    return said_;
}

void RelayProcess::CloseErrorPipe() {
    if (errors_) CloseHandle(errors_);
    errors_ = nullptr;
}

bool RelayProcess::Running() const {
    return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

}  // namespace relaytest

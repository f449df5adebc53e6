// plaudo-relay.exe as a child process under Wine: its command line, its
// standard error in a pipe of one page that the test reads (or does not),
// its end.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <string>

namespace relaytest {

class RelayProcess {
public:
    // Starts the binary with these options after the path.
    explicit RelayProcess(const std::string& options);
    ~RelayProcess();  // ends it if it still runs
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    // The port of its start line, "Info: listening on 127.0.0.1:PORT"; 0
    // when it does not come within ms.
    int Port(DWORD ms = 15000);
    // Reads standard error until it holds text, within ms.
    bool WaitForError(const std::string& text, DWORD ms = 15000);
    // What has been read from standard error so far, after reading what
    // the pipe holds now.
    std::string Errors();
    // Closes the reading end of the pipe of standard error.
    void CloseErrorPipe();
    bool Running() const;

private:
    bool ReadWaiting();  // what the pipe holds now; false when it has failed

    HANDLE errors_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::string said_;
};

}  // namespace relaytest

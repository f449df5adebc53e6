// The console relay as a child process: its command line, what it writes,
// signals to it and its exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace relaytest {

// Where the child's standard error goes.
enum class ErrorStream {
    File,    // a file of its own
    Pipe,    // a pipe of one page that the test reads (or does not)
    Closed,  // descriptor 2 is closed
};

struct Launch {
    int maxFiles = 0;                      // above 0: the descriptors the child may open
    ErrorStream errors = ErrorStream::File;
    bool journal = false;                  // JOURNAL_STREAM names its standard error
    std::vector<std::string> environment{};  // NAME=VALUE, added to the test's own
};

class RelayProcess {
public:
    // Starts the binary with these arguments; standard output goes to a file
    // of its own, standard error as launch says.
    explicit RelayProcess(const std::vector<std::string>& arguments, const Launch& launch = {});
    ~RelayProcess();  // kills it if it still runs
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    // The port of its start line ("Info: listening on ADDRESS:PORT"), once
    // it has written it within ms; 0 when it does not.
    int Port(int ms = 10000);
    // True once standard error holds text, within ms.
    bool WaitForError(const std::string& text, int ms);
    std::string Output() const;  // standard output so far
    // Standard error so far; from a pipe, what it holds now is read first.
    std::string Errors();
    // Closes the reading end of the pipe of standard error.
    void CloseErrorPipe();

    void Signal(int signal);
    int Pid() const { return pid_; }
    // A line of /proc/PID/status, such as "VmRSS", in KB; -1 when it has none.
    long StatusKilobytes(const char* name) const;
    // Its exit code (128 + the signal when a signal ended it) once it has
    // ended within ms.
    std::optional<int> WaitForExit(int ms);

private:
    std::string folder_;
    int pid_ = -1;
    int errorPipe_ = -1;     // the reading end, non-blocking
    std::string piped_;      // what has been read from it
    std::optional<int> exitCode_;
};

}  // namespace relaytest

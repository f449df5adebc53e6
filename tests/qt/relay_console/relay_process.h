// The console relay as a child process: its command line, what it writes,
// signals to it and its exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace relayconsole {

class RelayProcess {
public:
    // Starts the binary with these arguments; standard output and standard
    // error go to files of their own. maxFiles, when above 0, limits the
    // descriptors the child may open.
    explicit RelayProcess(const std::vector<std::string>& arguments, int maxFiles = 0);
    ~RelayProcess();  // kills it if it still runs
    RelayProcess(const RelayProcess&) = delete;
    RelayProcess& operator=(const RelayProcess&) = delete;

    // The port of its start line ("Info: listening on ADDRESS:PORT"), once
    // it has written it within ms; 0 when it does not.
    int Port(int ms = 10000);
    // True once standard error holds text, within ms.
    bool WaitForError(const std::string& text, int ms);
    std::string Output() const;  // standard output so far
    std::string Errors() const;  // standard error so far

    void Signal(int signal);
    // A line of /proc/PID/status, such as "VmRSS", in KB; -1 when it has none.
    long StatusKilobytes(const char* name) const;
    // Its exit code (128 + the signal when a signal ended it) once it has
    // ended within ms.
    std::optional<int> WaitForExit(int ms);

private:
    std::string folder_;
    int pid_ = -1;
    std::optional<int> exitCode_;
};

}  // namespace relayconsole

#include "relay_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace relaytest {

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls until cond() or ms have passed; cond()'s last value.
template <typename Cond>
bool PollFor(int ms, Cond cond) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (cond()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

RelayProcess::RelayProcess(const std::vector<std::string>& arguments, const Launch& launch) {
    char folder[] = "/tmp/plaudo-relay-console-XXXXXX";
    if (!::mkdtemp(folder)) return;
    folder_ = folder;
    const std::string out = folder_ + "/stdout";
    const std::string err = folder_ + "/stderr";
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int errFd = -1;
    if (launch.errors == ErrorStream::File) {
        errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else if (launch.errors == ErrorStream::Pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) {
            ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
            ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
            errorPipe_ = ends[0];
            errFd = ends[1];
        }
    }

    std::vector<std::string> line{PLAUDO_RELAY_BINARY};
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : line) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
    variables.insert(variables.end(), launch.environment.begin(), launch.environment.end());
    struct stat errStatus{};
    if (launch.journal && errFd >= 0 && ::fstat(errFd, &errStatus) == 0)
        variables.push_back("JOURNAL_STREAM=" + std::to_string(errStatus.st_dev) + ":" +
                            std::to_string(errStatus.st_ino));
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        // Only what is safe between fork and exec in a process with threads.
        ::dup2(nothing, 0);
        ::dup2(outFd, 1);
        if (errFd >= 0)
            ::dup2(errFd, 2);
        else
            ::close(2);
        if (launch.maxFiles > 0) {
            const rlimit limit{static_cast<rlim_t>(launch.maxFiles), static_cast<rlim_t>(launch.maxFiles)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(nothing);
    ::close(outFd);
    if (errFd >= 0) ::close(errFd);
}

RelayProcess::~RelayProcess() {
    if (pid_ > 0 && !exitCode_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    CloseErrorPipe();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

int RelayProcess::Port(int ms) {
    static const std::string start = "Info: listening on ";
    int port = 0;
    PollFor(ms, [&] {
        const std::string errors = Errors();
        const std::size_t at = errors.find(start);
        if (at == std::string::npos) return false;
        const std::size_t end = errors.find('\n', at);
        if (end == std::string::npos) return false;
        const std::size_t colon = errors.rfind(':', end);
        port = std::atoi(errors.substr(colon + 1, end - colon - 1).c_str());
        return true;
    });
    return port;
}

bool RelayProcess::WaitForError(const std::string& text, int ms) {
    return PollFor(ms, [&] { return Errors().find(text) != std::string::npos; });
}

std::string RelayProcess::Output() const { return ReadFile(folder_ + "/stdout"); }
std::string RelayProcess::Errors() {
    if (errorPipe_ < 0) return piped_.empty() ? ReadFile(folder_ + "/stderr") : piped_;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(errorPipe_, chunk, sizeof chunk)) > 0) piped_.append(chunk, static_cast<std::size_t>(n));
    return piped_;
}

void RelayProcess::CloseErrorPipe() {
    if (errorPipe_ >= 0) ::close(errorPipe_);
    errorPipe_ = -1;
}

void RelayProcess::Signal(int signal) {
    if (pid_ > 0 && !exitCode_) ::kill(pid_, signal);
}

std::optional<int> RelayProcess::WaitForExit(int ms) {
    if (pid_ <= 0) return std::nullopt;
    PollFor(ms, [&] {
        if (exitCode_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    });
    return exitCode_;
}

long RelayProcess::StatusKilobytes(const char* name) const {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
    const std::string wanted = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, wanted.size(), wanted) == 0) return std::strtol(line.c_str() + wanted.size(), nullptr, 10);
    return -1;
}

}  // namespace relaytest

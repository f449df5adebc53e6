// Console control events on POSIX signals: SIGINT is CTRL_C_EVENT, SIGHUP
// CTRL_BREAK_EVENT, SIGTERM CTRL_CLOSE_EVENT. The signal handler only
// writes the signal's number to a pipe; a thread reads it and runs the
// program's handlers on a thread of their own, as Windows does, so that
// they may do anything a thread may. And the standard error stream as a
// handle. No Qt: the console relay uses this.
#include "platform/console.h"
#include "platform/mdns/names.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace plat {
namespace {

struct Console {
    std::mutex mutex;
    std::vector<PHANDLER_ROUTINE> handlers;  // in the order they were added
    bool ignoreCtrlC = false;
    bool catching = false;  // the signal handlers are in place
};

// Never destroyed: a signal may come while the process ends.
Console& TheConsole() {
    static Console* console = new Console;
    return *console;
}

// The pipe's writing end, for the signal handler.
std::atomic<int> wakeFd{-1};

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // A full pipe drops the signal: the events before it are still unread.
    const ssize_t written = ::write(wakeFd.load(), &number, 1);
    (void)written;
    errno = saved;
}

// Ends the process as the signal ends it when nobody catches it.
[[noreturn]] void EndBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// The handlers, the last added first, until one returns TRUE. Nobody
// handling the event, and the end of a close event, end the process.
void RunHandlers(int signal) {
    const DWORD event = signal == SIGINT ? CTRL_C_EVENT : signal == SIGHUP ? CTRL_BREAK_EVENT : CTRL_CLOSE_EVENT;
    std::vector<PHANDLER_ROUTINE> handlers;
    {
        Console& console = TheConsole();
        std::lock_guard lock(console.mutex);
        if (event == CTRL_C_EVENT && console.ignoreCtrlC) return;
        handlers = console.handlers;
    }
    bool handled = false;
    for (auto handler = handlers.rbegin(); handler != handlers.rend() && !handled; ++handler)
        handled = (*handler)(event) != FALSE;
    if (!handled || event == CTRL_CLOSE_EVENT) EndBySignal(signal);
}

void Dispatch(int readFd) {
    for (;;) {
        unsigned char number;
        const ssize_t n = ::read(readFd, &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return;
        try {
            std::thread(RunHandlers, static_cast<int>(number)).detach();
        } catch (const std::system_error&) {
            RunHandlers(number);  // no thread to be had: on this one
        }
    }
}

// Starts the dispatching thread and puts the signal handlers in place, once.
bool StartCatching(Console& console) {
    if (console.catching) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    try {
        std::thread(Dispatch, fds[0]).detach();
    } catch (const std::system_error&) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    wakeFd.store(fds[1]);
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    console.catching = true;
    return true;
}

// What GetStdHandle(STD_ERROR_HANDLE) points to: descriptor 2.
char standardError;

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    Console& console = TheConsole();
    std::lock_guard lock(console.mutex);
    if (add && !StartCatching(console)) return FALSE;
    if (!handler) {
        console.ignoreCtrlC = add != FALSE;
        return TRUE;
    }
    if (add) {
        console.handlers.push_back(handler);
        return TRUE;
    }
    for (auto it = console.handlers.rbegin(); it != console.handlers.rend(); ++it) {
        if (*it == handler) {
            console.handlers.erase(std::next(it).base());
            return TRUE;
        }
    }
    return FALSE;
}

HANDLE GetStdHandle(DWORD which) {
    if (which != STD_ERROR_HANDLE) return nullptr;
    if (::fcntl(2, F_GETFD) != -1) return reinterpret_cast<HANDLE>(&standardError);
    // Closed: /dev/null takes the number, so that a socket made later
    // never receives what is meant for standard error.
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0 && fd != 2) {
        ::dup2(fd, 2);
        ::close(fd);
    }
    return nullptr;
}

// A write to a pipe whose reader is gone raises SIGPIPE at the writing
// thread: it is blocked around the write and taken back, so that the
// write only fails.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written, LPOVERLAPPED overlapped) {
    if (written) *written = 0;
    if (file != reinterpret_cast<HANDLE>(&standardError) || overlapped || (!buffer && size > 0)) return FALSE;
    sigset_t pipeSignal;
    sigset_t before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    const char* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    bool failed = false;
    while (done < size) {
        const ssize_t n = ::write(2, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            break;
        }
        done += static_cast<DWORD>(n);
    }
    if (failed && errno == EPIPE && !sigismember(&before, SIGPIPE)) {
        const timespec now{0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (written) *written = done;
    return failed ? FALSE : TRUE;
}

BOOL StandardErrorIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = 0;
    if (!stream || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) return FALSE;
    struct stat status;
    if (::fstat(2, &status) != 0) return FALSE;
    return status.st_dev == device && status.st_ino == inode ? TRUE : FALSE;
}

void ProgramTextFromSystem(const char* text, char* out, int size) {
    mdns::ProgramTextFromLabel(text ? text : "", out, static_cast<std::size_t>(size));
}

}  // namespace plat

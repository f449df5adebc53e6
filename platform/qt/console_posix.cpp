// Console control events on POSIX signals: SIGINT is CTRL_C_EVENT, SIGTERM
// CTRL_CLOSE_EVENT. The signal handler only writes the signal's number to a
// pipe; a thread reads it and runs the program's handlers on a thread of
// their own, as Windows does, so that they may do anything a thread may.
// No Qt: the console relay uses this.
#include "platform/console.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
    const DWORD event = signal == SIGINT ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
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
    ::sigaction(SIGTERM, &action, nullptr);
    console.catching = true;
    return true;
}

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

}  // namespace plat

// The relay's hosts on Linux: the relay thread, whose listener a test
// finds among the process's descriptors, and plaudo-relay as a child
// process, stopped with SIGTERM.
#include "support/relay_hosts.h"  // before the system headers

#include "support/qt/relay_process.h"
#include "support/relay_thread_host.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/pidfd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace relaytest {

namespace {

// Whether fd is a socket that listens on port.
bool ListensOn(int fd, int port) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    int listening = 0;
    socklen_t size = sizeof listening;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET &&
           ntohs(local.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
           listening != 0;
}

// Whether fd is a stream socket on port that does not listen: a client's
// connection, also once its peer has reset it (it is then no longer
// connected, but the relay has not yet found out).
bool ConnectionOn(int fd, int port) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    int type = 0, listening = 1;
    socklen_t typeSize = sizeof type, size = sizeof listening;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_family == AF_INET &&
           ntohs(local.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 &&
           type == SOCK_STREAM && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 &&
           listening == 0;
}

constexpr int EXIT_MS = 5000;

class ChildConsoleHost : public ConsoleHost {
public:
    ~ChildConsoleHost() override {
        if (relay_ && !relay_->WaitForExit(0)) {
            AskToStop();
            EXPECT_TRUE(Ended(Ending::Stopped, EXIT_MS));
        }
    }

    int Start() override {
        relay_.emplace(std::vector<std::string>{"--bind", "127.0.0.1", "--port", "0"});
        port_ = relay_->Port();
        return port_;
    }

    void AskToStop() override { relay_->Signal(SIGTERM); }

    ::testing::AssertionResult Ended(Ending ending, int ms) override {
        const int expected = ending == Ending::Stopped ? 0 : 1;
        const std::optional<int> code = relay_->WaitForExit(ms);
        if (code == expected) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (code ? "exit code " + std::to_string(*code) : "still running")
                                             << ", not " << expected << "; its log:\n" << relay_->Errors();
    }

    // The child's listening socket, taken into this process, is the same
    // socket: shutting it down here shuts down the child's.
    bool BreakListener() override {
        bool broken = false;
        const bool looked = EachDescriptor([&](int fd) {
            if (!broken && ListensOn(fd, port_)) broken = ::shutdown(fd, SHUT_RD) == 0;
        });
        return looked && broken;
    }

    // The child's sockets of connections on its port: its clients' (and
    // for a moment a refused newcomer's), until it closes them.
    bool Connections(int* count) override {
        *count = 0;
        return EachDescriptor([&](int fd) {
            if (ConnectionOn(fd, port_)) ++*count;
        });
    }

private:
    // Calls use with each of the child's descriptors, taken into this
    // process (pidfd_getfd) for the call; false when they cannot be taken.
    template <typename Use>
    bool EachDescriptor(Use use) {
        const int process = ::pidfd_open(relay_->Pid(), 0);
        if (process < 0) return false;
        const std::string folder = "/proc/" + std::to_string(relay_->Pid()) + "/fd";
        DIR* fds = ::opendir(folder.c_str());
        if (fds) {
            while (const dirent* entry = ::readdir(fds)) {
                if (entry->d_name[0] == '.') continue;
                const int fd = ::pidfd_getfd(process, std::atoi(entry->d_name), 0);
                if (fd < 0) continue;
                use(fd);
                ::close(fd);
            }
            ::closedir(fds);
        }
        ::close(process);
        return fds != nullptr;
    }

    std::string Log() override { return relay_->Errors(); }

    std::optional<RelayProcess> relay_;
    int port_ = 0;
};

std::unique_ptr<RelayHost> MakeConsoleHost() { return std::make_unique<ChildConsoleHost>(); }

}  // namespace

bool BreakListenerInProcess(int port) {
    for (int fd = 3; fd < 4096; ++fd)
        if (ListensOn(fd, port)) return ::shutdown(fd, SHUT_RD) == 0;
    return false;
}

std::vector<HostKind> AllRelayHosts() {
    return {
        {"Thread", CAN_STOP | CAN_BREAK_LISTENER, MakeThreadHost},
        {"Console", CAN_STOP | CAN_BREAK_LISTENER, MakeConsoleHost},
    };
}

struct StandardErrorCapture::Saved {
    int descriptor = -1;  // the standard error before
    std::string path;
};

StandardErrorCapture::StandardErrorCapture() : saved_(new Saved) {
    char path[] = "/tmp/plaudo-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return;
    saved_->path = path;
    std::fflush(stderr);
    saved_->descriptor = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
}

StandardErrorCapture::~StandardErrorCapture() {
    if (saved_->descriptor >= 0) {
        std::fflush(stderr);
        ::dup2(saved_->descriptor, 2);
        ::close(saved_->descriptor);
        ::unlink(saved_->path.c_str());
    }
    delete saved_;
}

std::string StandardErrorCapture::Text() const {
    std::ifstream in(saved_->path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace relaytest

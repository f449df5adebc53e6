#include "relay_support.h"

#include "app/relay_reports.h"
#include "app/relay_thread.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace relaytest {

namespace {

struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<plat::test::MessageBoxCall> calls;
    bool holding = false;
    int held = 0;
    int mostHeld = 0;
};

// Never destroyed: a relay thread may still report while the process ends.
Recorder& recorder() {
    static Recorder* r = new Recorder;
    return *r;
}

int Record(const plat::test::MessageBoxCall& call) {
    Recorder& r = recorder();
    std::unique_lock lock(r.mutex);
    r.calls.push_back(call);
    ++r.held;
    if (r.held > r.mostHeld) r.mostHeld = r.held;
    r.changed.notify_all();
    r.changed.wait_for(lock, std::chrono::seconds(5), [&] { return !r.holding; });
    --r.held;
    return 1;  // IDOK
}

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Shows the relay's reports the way the main window does.
plat::INT_PTR CALLBACK StandInProc(plat::HWND, plat::UINT message, plat::WPARAM, plat::LPARAM) {
    using namespace plat;
    if (message != WM_RELAY_REPORT) return FALSE;
    ShowRelayReports();
    return TRUE;
}

std::size_t BoxCount() {
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    return r.calls.size();
}

}  // namespace

void InstallRecorder() {
    Recorder& r = recorder();
    {
        std::lock_guard lock(r.mutex);
        r.holding = false;
    }
    plat::test::SetMessageBoxRecorder(Record);
    using namespace plat;
    if (!mainWindow) mainWindow = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_ABOUT), nullptr, StandInProc, 0);
    plat::test::PumpMessages(0);  // reports left by an earlier test of the same process
    std::lock_guard lock(r.mutex);
    r.calls.clear();
    r.mostHeld = 0;
}

std::vector<plat::test::MessageBoxCall> Boxes() {
    plat::test::PumpMessages(0);
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    return r.calls;
}

::testing::AssertionResult NoBoxes() {
    const std::vector<plat::test::MessageBoxCall> boxes = Boxes();
    if (boxes.empty()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    for (const auto& box : boxes) failure << "box: " << box.text << "\n";
    return failure;
}

bool WaitForBoxes(std::size_t count, int ms) {
    return plat::test::PumpMessages(ms, [&] { return BoxCount() >= count; });
}

int BoxesOpenAtOnce() {
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    return r.mostHeld;
}

void Hold() {
    std::lock_guard lock(recorder().mutex);
    recorder().holding = true;
}

bool WaitUntilHeld(int ms) {
    Recorder& r = recorder();
    std::unique_lock lock(r.mutex);
    return r.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return r.held > 0; });
}

void Release() {
    Recorder& r = recorder();
    std::lock_guard lock(r.mutex);
    r.holding = false;
    r.changed.notify_all();
}

namespace {

struct Stall {
    std::mutex mutex;
    std::condition_variable changed;
    int slot = -1;  // the slot whose next receive stalls
    bool stalled = false;
};

Stall& stall() {
    static Stall* s = new Stall;
    return *s;
}

void StallHook(int slot) {
    Stall& s = stall();
    std::unique_lock lock(s.mutex);
    if (slot != s.slot) return;
    s.slot = -1;
    s.stalled = true;
    s.changed.notify_all();
    s.changed.wait_for(lock, std::chrono::seconds(10), [&] { return !s.stalled; });
    s.stalled = false;
}

}  // namespace

void StallAfterReceive(int slot) {
    {
        std::lock_guard lock(stall().mutex);
        stall().slot = slot;
    }
    SetRelayReceiveHook(StallHook);
}

bool WaitUntilStalled(int ms) {
    Stall& s = stall();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return s.stalled; });
}

void ReleaseStall() {
    Stall& s = stall();
    std::lock_guard lock(s.mutex);
    s.stalled = false;
    s.slot = -1;
    s.changed.notify_all();
}

bool WaitUntil(const std::function<bool()>& cond, int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (cond()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string ReportText(const char* message, int code) {
    char text[REPORT_BUFFER_SIZE];
    FormatReport(message, code, text, sizeof text);
    return text;
}

int StartRelay(const char* portText) {
    StartRelayServer(PortNumber(portText));
    return ProbeRelayServer().port;
}

bool StopRelay() {
    Release();
    ReleaseStall();
    if (!ProbeRelayServer().running) return true;
    serverState = ServerState::StopRequested;
    return WaitUntil([] { return !ProbeRelayServer().running; }, 10000);
}

int ConnectTo(int port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (receiveBuffer != 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int ConnectFrom(const char* source, const char* host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, source, &local.sin_addr) != 1 || ::inet_pton(AF_INET, host, &remote.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> ReadText(Client& client, int ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    char chunk[65536];
    for (;;) {
        const std::size_t end = client.pending.find('\0');
        if (end != std::string::npos) {
            std::string text = client.pending.substr(0, end);
            client.pending.erase(0, end + 1);
            return text;
        }
        pollfd ready{client.fd, POLLIN, 0};
        if (::poll(&ready, 1, MillisecondsLeft(deadline)) <= 0) return std::nullopt;
        const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        client.pending.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ReadsEnd(Client& client, int ms) {
    if (!client.pending.empty()) return false;
    pollfd ready{client.fd, POLLIN, 0};
    if (::poll(&ready, 1, ms) <= 0) return false;
    char byte;
    return ::recv(client.fd, &byte, 1, 0) <= 0;
}

bool StaysQuiet(Client& client, int ms) {
    if (!client.pending.empty()) return false;
    pollfd ready{client.fd, POLLIN, 0};
    return ::poll(&ready, 1, ms) == 0;
}

bool SendBytes(int fd, const std::string& bytes, int flags) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, flags | MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void Reset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

int ServerSideOf(int clientFd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(clientFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    for (int fd = 3; fd < 4096; ++fd) {
        if (fd == clientFd) continue;
        sockaddr_in theirPeer{};
        length = sizeof theirPeer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&theirPeer), &length) != 0) continue;
        if (theirPeer.sin_port == local.sin_port && theirPeer.sin_addr.s_addr == local.sin_addr.s_addr) return fd;
    }
    return -1;
}

bool WaitUntilRelayHasRead(int clientFd, int ms) {
    const int side = ServerSideOf(clientFd);
    if (side < 0) return false;
    // Reading the relay's side alone is not enough: bytes still on their
    // way through loopback show there as nothing waiting.
    return WaitUntil(
        [&] {
            int unacknowledged = -1;
            int unread = -1;
            return ::ioctl(clientFd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0 &&
                   ::ioctl(side, FIONREAD, &unread) == 0 && unread == 0;
        },
        ms);
}

bool SetServerSendBuffer(int clientFd, int bytes) {
    const int side = ServerSideOf(clientFd);
    return side >= 0 && ::setsockopt(side, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

int ListenerOn(int port) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        int listening = 0;
        length = sizeof listening;
        if (ntohs(local.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 &&
            listening)
            return fd;
    }
    return -1;
}

StandardErrorCapture::StandardErrorCapture() {
    char path[] = "/tmp/plaudo-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return;
    path_ = path;
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
}

StandardErrorCapture::~StandardErrorCapture() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    ::unlink(path_.c_str());
}

std::string StandardErrorCapture::Text() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int RepeatsIn(const std::string& text, const char* message, int code) {
    std::string line = ReportText(message, code);
    std::string flat;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\r' && line[i] != '\n')
            flat += line[i];
        else if (i + 1 == line.size() || (line[i + 1] != '\r' && line[i + 1] != '\n'))
            flat += ' ';
    }
    const std::size_t at = text.find(flat + " (");
    if (at == std::string::npos) return 0;
    return std::atoi(text.c_str() + at + flat.size() + 2);
}

struct PacedReader::State {
    int fd;
    long bytesPerSecond;
    std::mutex mutex;
    std::condition_variable changed;
    Result result;
    std::atomic<bool> quit{false};
    std::thread thread;
};

PacedReader::PacedReader(int fd, long bytesPerSecond) : state_(new State) {
    state_->fd = fd;
    state_->bytesPerSecond = bytesPerSecond;
    state_->thread = std::thread([this] { Run(); });
}

PacedReader::~PacedReader() {
    state_->quit = true;
    state_->thread.join();
    if (!state_->result.ended) ::close(state_->fd);
    delete state_;
}

// Reads a chunk a tenth of its rate in size (at least 1 KB) and then
// sleeps until its pace allows the next.
void PacedReader::Run() {
    State& s = *state_;
    const std::size_t chunk =
        s.bytesPerSecond > 0 ? std::max<std::size_t>(1024, static_cast<std::size_t>(s.bytesPerSecond / 10)) : 65536;
    std::vector<char> buffer(chunk);
    const Clock::time_point start = Clock::now();
    std::uint64_t total = 0;
    std::string pending;
    while (!s.quit) {
        pollfd ready{s.fd, POLLIN, 0};
        if (::poll(&ready, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(s.fd, buffer.data(), buffer.size(), 0);
        std::lock_guard lock(s.mutex);
        if (n <= 0) {
            s.result.ended = true;
            s.result.reset = n < 0;
            s.result.rest = pending;
            ::close(s.fd);
            s.changed.notify_all();
            return;
        }
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        std::size_t at = 0;
        for (std::size_t end; (end = pending.find('\0', at)) != std::string::npos; at = end + 1)
            s.result.texts.push_back(pending.substr(at, end - at));
        pending.erase(0, at);
        s.result.rest = pending;
        s.changed.notify_all();
        total += static_cast<std::uint64_t>(n);
        if (s.bytesPerSecond > 0) {
            const auto due = start + std::chrono::microseconds(total * 1000000 / s.bytesPerSecond);
            s.mutex.unlock();
            std::this_thread::sleep_until(due);
            s.mutex.lock();
        }
    }
}

bool PacedReader::WaitFor(const std::string& prefix, std::size_t count, int ms) {
    auto found = [&] {
        return static_cast<std::size_t>(std::count_if(
            state_->result.texts.begin(), state_->result.texts.end(),
            [&](const std::string& text) { return text.compare(0, prefix.size(), prefix) == 0; }));
    };
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return found() >= count || state_->result.ended; });
    return found() >= count;
}

bool PacedReader::WaitForEnd(int ms) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state_->result.ended; });
}

PacedReader::Result PacedReader::Now() {
    std::lock_guard lock(state_->mutex);
    return state_->result;
}

}  // namespace relaytest

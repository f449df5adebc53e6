// The relay's hosts on Windows: the relay thread over WinSock, and
// plaudo-relay.exe as a child process. A test has no console through which
// it could send the child its stop event, and no way to the relay thread's
// listening socket: neither host offers those.
#include "support/relay_hosts.h"  // before the system headers

#include "support/relay_thread_host.h"
#include "support/win32/relay_process.h"

#include <optional>

namespace relaytest {

namespace {

class ChildConsoleHost : public ConsoleHost {
public:
    int Start() override {
        relay_.emplace("--bind 127.0.0.1 --port 0");
        return relay_->Port();
    }

    void AskToStop() override { ADD_FAILURE() << "the console relay under Wine cannot be asked to stop"; }

    ::testing::AssertionResult Ended(Ending, int) override {
        return ::testing::AssertionFailure() << "the console relay under Wine is not asked to end";
    }

    bool BreakListener() override { return false; }

private:
    std::string Log() override { return relay_->Errors(); }

    std::optional<RelayProcess> relay_;
};

std::unique_ptr<RelayHost> MakeConsoleHost() { return std::make_unique<ChildConsoleHost>(); }

}  // namespace

bool BreakListenerInProcess(int) { return false; }

std::vector<HostKind> AllRelayHosts() {
    return {
        {"Thread", CAN_STOP, MakeThreadHost},
        {"Console", 0, MakeConsoleHost},
    };
}

// The relay thread's window writes with the standard error handle, which
// goes to a file of its own while this lives.
struct StandardErrorCapture::Saved {
    HANDLE before = nullptr;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string path;
};

StandardErrorCapture::StandardErrorCapture() : saved_(new Saved) {
    char folder[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "err", 0, path)) return;
    saved_->file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (saved_->file == INVALID_HANDLE_VALUE) return;
    saved_->path = path;
    saved_->before = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, saved_->file);
}

StandardErrorCapture::~StandardErrorCapture() {
    if (saved_->file != INVALID_HANDLE_VALUE) {
        SetStdHandle(STD_ERROR_HANDLE, saved_->before);
        CloseHandle(saved_->file);
        DeleteFileA(saved_->path.c_str());
    }
    delete saved_;
}

std::string StandardErrorCapture::Text() const {
    std::string text;
    const HANDLE in = CreateFileA(saved_->path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(in, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(in);
    return text;
}

}  // namespace relaytest

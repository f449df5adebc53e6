/*
 * Runs the relay inside the test process and lets a test watch and delay it. Message box calls go
 * to Record, which stores them in a shared recorder, and the relay's receive hook goes to
 * StallHook; both can block their caller until the test lets go or a time limit passes.
 * InstallRecorder comes before the relay's start, as it supplies the window that shows the
 * reports.
 */
#include "relay_thread_host.h"

#include "app/relay_reports.h"
#include "app/relay_thread.h"
#include "platform/window.h"
#include "protocol/wire.h"
#include "report/report_error.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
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
    // The wait below gives up the mutex while holding is on, so a second caller can get in: two
    // waiting together make mostHeld 2. With holding off the wait ends at once.
    ++r.held;
    if (r.held > r.mostHeld) r.mostHeld = r.held;
    r.changed.notify_all();
    r.changed.wait_for(lock, std::chrono::seconds(5), [&] { return !r.holding; });
    --r.held;
    return 1;  // IDOK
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

// Holding ends before messages are pumped, or a leftover report could wait 5 seconds in Record.
// The mutex must be free during the pump because Record locks it, and the list is cleared
// afterwards because the pump may add to it.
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
    // Pumped before the lock is taken, as a box shown here locks the same mutex in Record.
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
    // The condition uses BoxCount, since Boxes would pump messages again from inside the pump.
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
    // No messages are served here, so the box has to come from another thread.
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
    // Disarmed on the first match, so one StallAfterReceive stalls one receive; the hook stays
    // installed and returns early for later ones.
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
    // A stall still armed is taken back too, or a later receive would run into it.
    s.slot = -1;
    s.changed.notify_all();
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
    // A relay thread held in a box or stalled in its pass could not act on the stop until its wait
    // ran out, so both are let go first.
    Release();
    ReleaseStall();
    if (!ProbeRelayServer().running) return true;
    serverState = ServerState::StopRequested;
    return WaitUntil([] { return !ProbeRelayServer().running; }, 10000);
}

std::string ReportLine(const char* message, int code) {
    const std::string text = ReportText(message, code);
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The blank is written at the last break of a run: a, CR, LF, CR, LF, b becomes "a b". A
        // run at the very end gives a blank too.
        if (text[i] != '\r' && text[i] != '\n')
            line += text[i];
        else if (i + 1 == text.size() || (text[i + 1] != '\r' && text[i + 1] != '\n'))
            line += ' ';
    }
    return line;
}

int RepeatsIn(const std::string& text, const char* message, int code) {
    const std::string flat = ReportLine(message, code);
    const std::size_t at = text.find(flat + " (");
    if (at == std::string::npos) return 0;
    // The 2 skips the blank and the parenthesis; atoi stops after the digits, so "(12 more times"
    // gives 12.
    return std::atoi(text.c_str() + at + flat.size() + 2);
}

}  // namespace relaytest

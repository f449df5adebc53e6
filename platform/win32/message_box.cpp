// Message boxes: the system's own, shown on whichever thread asks and
// blocking it until closed; a recorder set by a test takes them instead.
#include <mutex>

#include "platform/testing.h"
#include "platform/window.h"

namespace plat {
namespace {

std::mutex recorderMutex;
std::function<int(const test::MessageBoxCall&)> recorder;  // guarded by recorderMutex

// The UI thread is the one that starts the process: static initialisation
// runs on it.
const DWORD uiThread = GetCurrentThreadId();

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    std::function<int(const test::MessageBoxCall&)> record;
    {
        std::lock_guard<std::mutex> lock(recorderMutex);
        record = recorder;
    }
    if (record)
        return record(test::MessageBoxCall{owner, text ? text : "", caption ? caption : "", style,
                                           GetCurrentThreadId() == uiThread});
    return ::MessageBoxA(owner, text, caption, style);
}

namespace test {

void SetMessageBoxRecorder(std::function<int(const MessageBoxCall&)> newRecorder) {
    std::lock_guard<std::mutex> lock(recorderMutex);
    recorder = std::move(newRecorder);
}

}  // namespace test
}  // namespace plat

#include "platform/save_dialog_recorder.h"

#include <cstring>
#include <functional>
#include <mutex>

#include "platform/testing.h"

namespace plat::test {
namespace {

std::mutex recorderMutex;
std::function<std::string(const SaveDialogCall&)> recorder;  // guarded by recorderMutex

// The filter pairs joined by '|'.
std::string JoinedFilter(LPCSTR filter) {
    std::string joined;
    while (filter && filter[0]) {
        if (!joined.empty()) joined += '|';
        joined += filter;
        filter += std::strlen(filter) + 1;
    }
    return joined;
}

}  // namespace

bool RecordedSaveDialog(const OPENFILENAMEA& dialog, std::string* path) {
    std::function<std::string(const SaveDialogCall&)> record;
    {
        std::lock_guard<std::mutex> lock(recorderMutex);
        record = recorder;
    }
    if (!record) return false;
    *path = record(SaveDialogCall{dialog.hwndOwner, dialog.lpstrFile, JoinedFilter(dialog.lpstrFilter),
                                  dialog.lpstrDefExt ? dialog.lpstrDefExt : "", dialog.Flags});
    return true;
}

void SetSaveDialogRecorder(std::function<std::string(const SaveDialogCall&)> newRecorder) {
    std::lock_guard<std::mutex> lock(recorderMutex);
    recorder = std::move(newRecorder);
}

}  // namespace plat::test

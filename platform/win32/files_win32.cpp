// The save dialog (the system's own; a recorder set by a test takes it
// instead) and text files, which on Windows are the program's bytes as they
// are: written to a file beside the target and moved over it.
#include <cstring>

#include "platform/files.h"
#include "platform/save_dialog_recorder.h"

namespace plat {
namespace {

// The folder part of a path, with its last separator ("" when none).
std::string FolderOf(LPCSTR path) {
    const char* last = nullptr;
    for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == '/' || *c == ':') last = c;
    return last ? std::string(path, last + 1) : std::string(".\\");
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) {
    if (!dialog || !dialog->lpstrFile || dialog->nMaxFile == 0) return FALSE;
    std::string path;
    if (!test::RecordedSaveDialog(*dialog, &path)) return ::GetSaveFileNameA(dialog);
    if (path.empty() || path.size() >= dialog->nMaxFile) return FALSE;
    std::memcpy(dialog->lpstrFile, path.c_str(), path.size() + 1);
    return TRUE;
}

BOOL WriteTextFileA(LPCSTR path, const char* text, DWORD length) {
    if (!path || !path[0] || (!text && length)) return Fail(ERROR_INVALID_PARAMETER);
    char temporary[MAX_PATH];
    // A folder that is not there is told as a path not found.
    if (!GetTempFileNameA(FolderOf(path).c_str(), "plv", 0, temporary)) {
        DWORD error = GetLastError();
        return Fail(error == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : error);
    }

    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        DeleteFileA(temporary);
        return Fail(error);
    }
    DWORD written = 0;
    BOOL ok = length == 0 || (WriteFile(file, text, length, &written, nullptr) && written == length);
    DWORD error = ok ? 0 : GetLastError();
    if (ok && !FlushFileBuffers(file)) {
        ok = FALSE;
        error = GetLastError();
    }
    CloseHandle(file);
    if (ok && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return TRUE;
    if (ok) error = GetLastError();
    DeleteFileA(temporary);
    return Fail(error ? error : ERROR_DISK_FULL);
}

}  // namespace plat

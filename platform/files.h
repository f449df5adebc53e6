// Files the user names: the system's save dialog, and text files written
// in the system's own form for text.
#pragma once

#include "platform/types.h"

#ifdef _WIN32

#include <commdlg.h>

namespace plat {
using ::OPENFILENAMEA;
}  // namespace plat

#else

namespace plat {

// OPENFILENAMEA.Flags
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;  // an existing file is replaced only when the user says so
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;

// The fields of the SDK's structure that the program uses, under its
// names; set them by name after zeroing it. Texts are Windows-1252.
struct OPENFILENAMEA {
    DWORD lStructSize;
    HWND hwndOwner;
    LPCSTR lpstrFilter;  // pairs of texts (a name, its patterns "*.txt;*.log"), each ended by a NUL, then a NUL
    DWORD nFilterIndex;  // the pair shown first, from 1
    LPSTR lpstrFile;     // in: the name suggested (or empty); out: the chosen path
    DWORD nMaxFile;      // lpstrFile's size
    LPCSTR lpstrTitle;   // the dialog's caption, null: the system's
    DWORD Flags;
    LPCSTR lpstrDefExt;  // put after a name typed without one
};

}  // namespace plat

#endif

namespace plat {

// Functions of our own on every backend: tests watch the dialog
// (plat::test::SetSaveDialogRecorder), and the SDK writes no text file in
// the system's form. The SDK has a GetSaveFileNameA of its own, so call
// this one qualified: plat::GetSaveFileNameA.

// The system's dialog in which the user picks where to save, modal to
// hwndOwner. TRUE with the chosen path in lpstrFile; FALSE when the user
// cancels, or the path does not fit nMaxFile.
BOOL GetSaveFileNameA(OPENFILENAMEA* dialog);

// Writes length bytes of the program's text (Windows-1252, lines ended by
// CR LF) to the file at path, in the system's form for text files: on
// Windows as they are, on Linux in UTF-8 with LF line ends. The file is
// replaced whole or, on failure, left as it was. FALSE on failure;
// GetLastError then tells why (ERROR_ACCESS_DENIED, ERROR_PATH_NOT_FOUND,
// ERROR_DISK_FULL, or another code).
BOOL WriteTextFileA(LPCSTR path, const char* text, DWORD length);

}  // namespace plat

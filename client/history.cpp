// Saving the message log to a text file.
#include "client/history.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "report/report_error.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

constexpr int PATH_SIZE = 4096;
constexpr const char* SUGGESTED_NAME = "Plaudo-Verlauf.txt";
// Pairs of label and pattern, each ended by a NUL. The last written \0 and the literal's own
// terminator form the double NUL that ends the list.
constexpr char FILTER[] = "Textdateien (*.txt)\0*.txt\0Alle Dateien (*.*)\0*.*\0";

// Why a file could not be written, for the user.
const char* WriteFailureText(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return "Dort darf Plaudo nicht schreiben.";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "Den Ordner gibt es nicht.";
    case ERROR_DISK_FULL:
        // \xE4 is the single Windows-1252 byte for ä; the escape stops there because g is no hex
        // digit.
        return "Auf dem Datentr\xE4ger ist kein Platz mehr.";
    default:
        return "Die Datei lie\xDF sich nicht schreiben.";
    }
}

void ReportNotSaved(const char* path, DWORD error) {
    std::string text = "FEHLER: Der Verlauf konnte nicht gespeichert werden.\n\n";
    text += path;
    text += "\n\n";
    text += WriteFailureText(error);
    text += "\n\nIm Fenster bleibt er erhalten.";
    ReportText(text.c_str(), ReportLevel::Warning);
}

}  // namespace

void SaveHistory() {
    char path[PATH_SIZE];
    // The dialog reads this buffer as its first suggestion and overwrites it with the chosen path.
    std::strcpy(path, SUGGESTED_NAME);
    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof dialog);
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = mainWindow;
    dialog.lpstrFilter = FILTER;
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = PATH_SIZE;
    dialog.lpstrTitle = "Verlauf speichern";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // Added to a name typed without an extension: "chat" becomes "chat.txt".
    dialog.lpstrDefExt = "txt";
    // Zero covers a cancelled dialog as well as a failed one; both end here with no message.
    if (!plat::GetSaveFileNameA(&dialog)) return;

    // The log as it stands once the user has chosen: texts may have come
    // while the dialog was open.
    const int length = static_cast<int>(SendDlgItemMessageA(mainWindow, IDC_LOG, WM_GETTEXTLENGTH, 0, 0));
    // One byte more for the NUL, so an empty log still gets a valid one-byte buffer.
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    // The size passed includes the NUL, the count returned does not: for 5 characters, 6 goes in
    // and 5 comes back.
    const UINT copied = GetDlgItemTextA(mainWindow, IDC_LOG, text.data(), length + 1);
    if (!WriteTextFileA(path, text.data(), copied)) ReportNotSaved(path, GetLastError());
}

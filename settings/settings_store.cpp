// The settings store: named texts under the program's key of the current
// user's store. The key is opened anew on every call, so a change made by
// another program is seen at the next read.
//
// A value the store refuses to take is kept in memory and handed out by
// later reads instead, so the run goes on with what it wrote (the defaults
// of a first start among them); the first refusal of a run is reported.
#include "settings/settings_store.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/registry.h"
#include "platform/sockets.h"
#include "report/report_error.h"

using namespace plat;

namespace {

// Room for the place of the store in the warning: a file path or a key.
constexpr int STORE_PLACE_SIZE = 512;

const char* const NOT_SAVED_BEFORE = "Die Einstellungen k\xF6nnen nicht gespeichert werden:\n\n";
const char* const NOT_SAVED_AFTER = "\n\n\xC4nderungen gelten nur, bis Plaudo beendet wird.";

// The UI thread reads and writes these; the lock keeps a read from another
// thread safe.
std::mutex unsavedLock;
std::map<std::string, std::string> unsavedValues;
bool unsavedReported = false;

// Copies a value kept in memory as the store would deliver it: empty when
// it does not fit the buffer, cut to 255 characters when it fills it.
bool ReadUnsaved(const char* name, char* buffer) {
    std::lock_guard guard(unsavedLock);
    const auto found = unsavedValues.find(name);
    if (found == unsavedValues.end()) return false;
    std::size_t size = found->second.size();
    if (size > static_cast<std::size_t>(SETTING_SIZE)) size = 0;
    std::memcpy(buffer, found->second.data(), size);
    buffer[size < static_cast<std::size_t>(SETTING_SIZE) ? size : SETTING_SIZE - 1] = '\0';
    return true;
}

// Keeps the text; true for the first refusal of the run.
bool KeepUnsaved(const char* name, const char* text) {
    std::lock_guard guard(unsavedLock);
    unsavedValues[name] = text;
    const bool first = !unsavedReported;
    unsavedReported = true;
    return first;
}

void ForgetUnsaved(const char* name) {
    std::lock_guard guard(unsavedLock);
    unsavedValues.erase(name);
}

void ReportNotSaved() {
    char place[STORE_PLACE_SIZE];
    plat::DescribeKeyLocation(HKEY_CURRENT_USER, SETTINGS_KEY, place, sizeof place);
    // ReportError puts the explanation of the thread's last socket error in
    // place of the first "%s", and the place may hold one: the message
    // brings its own in front, which stays empty while the code is cleared.
    char message[REPORT_BUFFER_SIZE];
    std::snprintf(message, sizeof message, "%%s%s%s%s", NOT_SAVED_BEFORE, place, NOT_SAVED_AFTER);
    const int code = WSAGetLastError();
    WSASetLastError(0);
    ReportError(message, ReportLevel::Warning);
    WSASetLastError(code);
}

}  // namespace

void ReadSetting(const char* name, char* buffer) {
    buffer[0] = '\0';
    if (ReadUnsaved(name, buffer)) return;
    HKEY key;
    if (RegCreateKeyA(HKEY_CURRENT_USER, SETTINGS_KEY, &key) != ERROR_SUCCESS) return;

    // The type is not examined: whatever the value holds is read as text.
    DWORD type = 0;
    DWORD size = SETTING_SIZE;
    LSTATUS status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<std::uint8_t*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        buffer[0] = '\0';  // also a value too large for the buffer
        return;
    }
    // A full buffer without a NUL loses its last byte to the terminator.
    buffer[size < static_cast<DWORD>(SETTING_SIZE) ? size : SETTING_SIZE - 1] = '\0';
}

// Stored as REG_SZ without its terminating NUL.
void WriteSetting(const char* name, const char* text) {
    HKEY key;
    bool saved = false;
    if (RegCreateKeyA(HKEY_CURRENT_USER, SETTINGS_KEY, &key) == ERROR_SUCCESS) {
        saved = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                               static_cast<DWORD>(std::strlen(text))) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (saved)
        ForgetUnsaved(name);
    else if (KeepUnsaved(name, text))
        ReportNotSaved();
}

bool IsFlagOn(const char* text) { return std::strcmp(text, FLAG_TRUE) == 0; }

// The settings store: named texts under the program's key of the current
// user's store. The key is opened anew on every call, so a change made by
// another program is seen at the next read.
#include "settings/settings_store.h"

#include <cstdint>
#include <cstring>

#include "platform/registry.h"

using namespace plat;

void ReadSetting(const char* name, char* buffer) {
    buffer[0] = '\0';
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

// Stored as REG_SZ without its terminating NUL; a failure is silent.
void WriteSetting(const char* name, const char* text) {
    HKEY key;
    if (RegCreateKeyA(HKEY_CURRENT_USER, SETTINGS_KEY, &key) != ERROR_SUCCESS) return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                   static_cast<DWORD>(std::strlen(text)));
    RegCloseKey(key);
}

bool IsFlagOn(const char* text) { return std::strcmp(text, FLAG_TRUE) == 0; }

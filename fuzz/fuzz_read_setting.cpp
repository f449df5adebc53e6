// ReadSetting on any contents of the settings file: every value reads as a
// terminated text of at most 255 characters. Then a write of one value on
// top of that file (a text with the characters the file escapes or quotes):
// it reads back as written, and the other values read as before.
#include "settings/settings_store.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kNames[] = {"Server", "Port", "AutoSenden", "PopUp!", "ServerPort", "ServerAktiv", "AutoConnect"};
constexpr int kCount = 7;
std::string filePath;

void ReadAll(std::string (&values)[kCount]) {
    for (int i = 0; i < kCount; ++i) {
        char buffer[SETTING_SIZE + 16];
        std::memset(buffer, 'x', sizeof buffer);
        ReadSetting(kNames[i], buffer);
        const void* end = std::memchr(buffer, '\0', SETTING_SIZE);
        if (!end) std::abort();
        if (buffer[SETTING_SIZE] != 'x') std::abort();  // nothing past the 256 bytes
        values[i] = buffer;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/plaudo-fuzz-settings-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    setenv("XDG_CONFIG_HOME", folder, 1);
    const std::string dir = std::string(folder) + "/Plaudo";
    std::string command = "mkdir -p '" + dir + "'";
    if (std::system(command.c_str()) != 0) std::abort();
    filePath = dir + "/PlaudoWin32.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    FILE* file = std::fopen(filePath.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    std::string before[kCount];
    ReadAll(before);

    // The first byte picks the value and the text written to it.
    const char* const texts[] = {"True", "@fuzz, \"mit\" ; Zeichen =\\ \xE4\xFC ", " \x01\t\x7F\x81 \\"};
    const int chosen = data[0] % kCount;
    const char* written = texts[(data[0] >> 6) % 3];
    WriteSetting(kNames[chosen], written);
    std::string after[kCount];
    ReadAll(after);
    for (int i = 0; i < kCount; ++i) {
        const std::string& want = i == chosen ? std::string(written) : before[i];
        if (after[i] != want) {
            std::fprintf(stderr, "value %s: read \"%s\", expected \"%s\"\n", kNames[i], after[i].c_str(), want.c_str());
            std::abort();
        }
    }
    return 0;
}

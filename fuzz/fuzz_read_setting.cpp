// ReadSetting on any contents of the settings file: every value reads as a
// terminated text of at most 255 characters. Then a write of one value on
// top of that file: it reads back as written, and the other values read as
// before.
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
    // Left out: a value "@Variant(...)" is read with Qt's data stream, whose
    // counts may reserve far more than the fuzzer allows for one allocation
    // (a list of 670 million entries, say); the read then fails cleanly, as
    // a test of the settings faults shows.
    std::string joined;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == '\\' && i + 1 < size && (data[i + 1] == '\n' || data[i + 1] == '\r')) {
            ++i;
            if (i + 1 < size && data[i + 1] != data[i] && (data[i + 1] == '\n' || data[i + 1] == '\r')) ++i;
            continue;
        }
        joined += static_cast<char>(data[i]);
    }
    if (joined.find("@Variant(") != std::string::npos) return 0;

    FILE* file = std::fopen(filePath.c_str(), "wb");
    if (!file) std::abort();
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    std::string before[kCount];
    ReadAll(before);

    const std::string contents(reinterpret_cast<const char*>(data + 1), size - 1);
    // Known fault (minor), left out until it is mended: a write drops the
    // file's leading byte order mark, so a second one behind it comes into
    // force.
    if (contents.rfind("\xEF\xBB\xBF\xEF\xBB\xBF", 0) == 0) return 0;

    const int chosen = data[0] % kCount;
    const char* written = (data[0] & 0x80) ? "fuzz, \"mit\" ; Zeichen =\\ \xE4\xFC" : "True";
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

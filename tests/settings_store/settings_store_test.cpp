// The settings store's read and write rules, through the real store of the
// test process's private settings folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/registry.h"
#include "settings/settings_store.h"

using namespace plat;

namespace {

// Stores raw bytes under the program's key, as another program could. A
// byte follows them that is not a NUL: Wine's RegSetValueExA stores one
// more byte of a text value when the byte after it is a NUL, taking it for
// a forgotten terminator.
void StoreRaw(const char* name, const std::string& bytes, plat::DWORD type = REG_SZ) {
    const std::string guarded = bytes + '#';
    plat::HKEY key;
    ASSERT_EQ(plat::RegCreateKeyA(HKEY_CURRENT_USER, SETTINGS_KEY, &key), ERROR_SUCCESS);
    ASSERT_EQ(plat::RegSetValueExA(key, name, 0, type, reinterpret_cast<const std::uint8_t*>(guarded.data()),
                                   static_cast<plat::DWORD>(bytes.size())),
              ERROR_SUCCESS);
    plat::RegCloseKey(key);
}

// Reads through ReadSetting into a larger buffer, checking that nothing
// behind the 256 bytes it owns was touched.
std::string Read(const char* name) {
    char buffer[SETTING_SIZE + 16];
    std::memset(buffer, '#', sizeof buffer);
    ReadSetting(name, buffer);
    for (int i = SETTING_SIZE; i < static_cast<int>(sizeof buffer); ++i)
        EXPECT_EQ(buffer[i], '#') << "byte " << i << " written for " << name;
    return std::string(buffer, ::strnlen(buffer, SETTING_SIZE));
}

struct ReadCase {
    const char* what;
    std::string stored;
    plat::DWORD type;
    std::string expected;
};

TEST(SettingsStore, ReadRules) {
    const ReadCase cases[] = {
        {"empty", "", REG_SZ, ""},
        {"short", "localhost", REG_SZ, "localhost"},
        {"255 bytes", std::string(255, 'a'), REG_SZ, std::string(255, 'a')},
        {"256 bytes without NUL", std::string(255, 'a') + "b", REG_SZ, std::string(255, 'a')},
        {"256 bytes ending in NUL", std::string(255, 'a') + '\0', REG_SZ, std::string(255, 'a')},
        {"257 bytes", std::string(257, 'a'), REG_SZ, ""},
        {"embedded NUL", std::string("ab\0cd", 5), REG_SZ, "ab"},
        {"stored with its NUL", std::string("2048\0", 5), REG_SZ, "2048"},
        {"number value 2048", std::string("\x00\x08\x00\x00", 4), REG_DWORD, ""},
        {"binary value", "xyz", REG_BINARY, "xyz"},
    };
    for (const ReadCase& c : cases) {
        StoreRaw("Server", c.stored, c.type);
        EXPECT_EQ(Read("Server"), c.expected) << c.what;
    }
}

TEST(SettingsStore, MissingValueReadsEmpty) {
    EXPECT_EQ(Read("Port"), "");
    EXPECT_EQ(Read("NoSuchValue"), "");
}

TEST(SettingsStore, WritesTheTextWithoutItsNulAsText) {
    WriteSetting("Port", "2048");

    plat::HKEY key;
    ASSERT_EQ(plat::RegCreateKeyA(HKEY_CURRENT_USER, SETTINGS_KEY, &key), ERROR_SUCCESS);
    std::uint8_t data[16] = {};
    plat::DWORD type = 0;
    plat::DWORD size = sizeof data;
    ASSERT_EQ(plat::RegQueryValueExA(key, "Port", nullptr, &type, data, &size), ERROR_SUCCESS);
    plat::RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    // Under Wine the NUL after the text is stored too (see StoreRaw).
    const std::string stored(reinterpret_cast<char*>(data), size);
    EXPECT_TRUE(stored == "2048" || stored == std::string("2048\0", 5)) << stored;
}

TEST(SettingsStore, EightBitTextsRoundTripByteForByte) {
    const char* text = "M\xFC" "ller \xC4\xD6\xDC\xE4\xF6\xFC\xDF \x80 \xFF";
    WriteSetting("Server", text);
    EXPECT_EQ(Read("Server"), text);
    WriteSetting("Server", "");
    EXPECT_EQ(Read("Server"), "");
}

TEST(SettingsStore, EveryReadSeesTheLatestWrite) {
    WriteSetting("PopUp!", "True");
    EXPECT_EQ(Read("PopUp!"), "True");
    StoreRaw("PopUp!", "False");
    EXPECT_EQ(Read("PopUp!"), "False");
    WriteSetting("PopUp!", "True");
    EXPECT_EQ(Read("PopUp!"), "True");
}

TEST(SettingsStore, OnlyTheExactTextTrueIsOn) {
    const struct {
        const char* text;
        bool on;
    } cases[] = {
        {"True", true}, {"true", false},  {"TRUE", false}, {"False", false},
        {"1", false},   {"True ", false}, {" True", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFlagOn(c.text), c.on) << '"' << c.text << '"';
        WriteSetting("AutoConnect", c.text);
        char buffer[SETTING_SIZE];
        ReadSetting("AutoConnect", buffer);
        EXPECT_EQ(IsFlagOn(buffer), c.on) << '"' << c.text << "\" stored";
    }
}

}  // namespace

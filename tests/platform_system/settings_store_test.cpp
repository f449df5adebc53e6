// The settings store: one INI file under XDG_CONFIG_HOME (a private folder
// per test process, see tests/support).
#include "platform/system.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace plat;

namespace {

// Checks the registry-style calls as a settings store, from both sides: values go in and out
// through Write and Read, while some tests look at the resulting file with Qt or stat. Tests run
// in one process share that file, so their order counts. The first one expects that no file exists
// yet, and the last one redirects XDG_CONFIG_HOME for the rest of the process, so tests that need
// the store belong before it.
const char* const kKeyPath = "Software\\PlaudoWin32";

QString StoreFile() { return QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + "/Plaudo/PlaudoWin32.ini"; }

// The caller closes the key. A failed open is recorded as a test failure but does not stop the
// calling test.
HKEY OpenKey() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kKeyPath, &key), ERROR_SUCCESS);
    return key;
}

// The size leaves out the terminating NUL, so Read gets back exactly the bytes of the text.
LSTATUS Write(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<DWORD>(text.size()));
}

// The value's bytes, or the status as text when the read fails.
std::string Read(HKEY key, const char* name, DWORD capacity = 256, DWORD* type = nullptr) {
    std::string data(capacity, '\0');
    // Goes in as the capacity and comes back as the number of bytes stored, which cuts the unused
    // rest off the result.
    DWORD size = capacity;
    LSTATUS status =
        RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<std::uint8_t*>(data.data()), &size);
    // Returning the status as text lets a test compare a failed read like a value, for example
    // with "status 2".
    if (status != ERROR_SUCCESS) return "status " + std::to_string(status);
    return data.substr(0, size);
}

TEST(SettingsStore, FirstReadCreatesTheFileAndTheKey) {
    ASSERT_FALSE(QFileInfo::exists(StoreFile()));
    HKEY key = OpenKey();
    EXPECT_TRUE(QFileInfo::exists(StoreFile()));
    EXPECT_EQ(Read(key, "Server"), "status 2");  // ERROR_FILE_NOT_FOUND
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(SettingsStore, TextsComeBackByteForByteAndReadableInTheFile) {
    HKEY key = OpenKey();
    // Quotes, semicolon, equals sign, backslash and the trailing space all mean something to an
    // INI file and need escaping there.
    const std::string text = "M\xFC" "ller \xC4nderungen \x80 \"quoted\", ; = \\ end ";
    ASSERT_EQ(Write(key, "Server", text), ERROR_SUCCESS);
    ASSERT_EQ(Write(key, "PopUp!", "True"), ERROR_SUCCESS);
    ASSERT_EQ(Write(key, "Empty", ""), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(Read(key, "Server", 256, &type), text);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Read(key, "PopUp!"), "True");
    // An empty value exists: it reads as empty text, not as "status 2".
    EXPECT_EQ(Read(key, "Empty"), "");
    // A value replaces the earlier one of its name.
    ASSERT_EQ(Write(key, "PopUp!", "False"), ERROR_SUCCESS);
    EXPECT_EQ(Read(key, "PopUp!"), "False");

    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds UTF-8 while the calls use Windows-1252: FC becomes C3 BC, C4 becomes C3 84,
    // and 80, the euro sign, becomes E2 82 AC.
    EXPECT_TRUE(file.readAll().contains("M\xC3\xBCller \xC3\x84nderungen \xE2\x82\xAC"));

    // Qt itself reads the file the same way.
    QSettings settings(StoreFile(), QSettings::IniFormat);
    // The backslash of the key path is a slash in the names of QSettings.
    EXPECT_EQ(settings.value(QStringLiteral("Software/PlaudoWin32/PopUp!")).toString(), QStringLiteral("False"));
    RegCloseKey(key);
}

TEST(SettingsStore, CapacityAndOtherTypes) {
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "Port", std::string(257, '7')), ERROR_SUCCESS);
    // 257 bytes do not fit into 256, and the read fails instead of cutting the value short. A
    // capacity of exactly 257 is enough.
    EXPECT_EQ(Read(key, "Port", 256), "status 234");  // ERROR_MORE_DATA
    EXPECT_EQ(Read(key, "Port", 257), std::string(257, '7'));

    const std::uint8_t number[] = {0x00, 0x08, 0x00, 0x00};
    ASSERT_EQ(RegSetValueExA(key, "ServerPort", 0, REG_DWORD, number, 4), ERROR_SUCCESS);
    DWORD type = 0;
    // The explicit length 4 is needed because the bytes contain NULs; without it the expected
    // string would end before its first byte.
    EXPECT_EQ(Read(key, "ServerPort", 256, &type), std::string("\0\x08\0\0", 4));
    EXPECT_NE(type, REG_SZ);
    RegCloseKey(key);
}

TEST(SettingsStore, WritesReplaceTheFileWhole) {
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "Server", "first"), ERROR_SUCCESS);
    struct stat before, after;
    ASSERT_EQ(stat(StoreFile().toLocal8Bit().constData(), &before), 0);
    ASSERT_EQ(Write(key, "Server", "second"), ERROR_SUCCESS);
    ASSERT_EQ(stat(StoreFile().toLocal8Bit().constData(), &after), 0);
    // A new file took the old one's place: a reader never sees half of it.
    EXPECT_NE(before.st_ino, after.st_ino);
    // No temporary file may be left beside the store after the replacement.
    EXPECT_EQ(QDir(QFileInfo(StoreFile()).absolutePath()).entryList(QDir::Files), QStringList{"PlaudoWin32.ini"});
    RegCloseKey(key);
}

TEST(SettingsStore, BothThreadsAtOnceLoseNothing) {
    HKEY key = OpenKey();
    // Both threads write different names through the same key. As a write replaces the whole file,
    // two unsynchronised writes could each drop the value the other just added.
    auto writer = [key](const char* prefix) {
        for (int i = 0; i < 40; ++i) {
            std::string name = prefix + std::to_string(i);
            Write(key, name.c_str(), name);
        }
    };
    std::thread other(writer, "B");
    writer("A");
    // All 80 values are read only after both writers have finished.
    other.join();
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < 40; ++i) {
            std::string name = prefix + std::to_string(i);
            EXPECT_EQ(Read(key, name.c_str()), name);
        }
    RegCloseKey(key);
}

TEST(SettingsStore, AnUnwritableFolderFailsQuietly) {
    // A folder nobody can create, root included.
    setenv("XDG_CONFIG_HOME", "/proc/self/plaudo-test", 1);
    HKEY key = nullptr;
    // The key starts as null, and the failed call must leave it so.
    EXPECT_NE(RegCreateKeyA(HKEY_CURRENT_USER, kKeyPath, &key), ERROR_SUCCESS);
    EXPECT_EQ(key, nullptr);
}

}  // namespace

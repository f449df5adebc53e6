// The settings store: one INI file under XDG_CONFIG_HOME (a private folder
// per test process, see tests/support).
#include "platform/registry.h"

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

const char* const kKeyPath = "Software\\PlaudoWin32";

QString StoreFile() { return QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + "/Plaudo/PlaudoWin32.ini"; }

HKEY OpenKey() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kKeyPath, &key), ERROR_SUCCESS);
    return key;
}

LSTATUS Write(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<DWORD>(text.size()));
}

// The value's bytes, or the status as text when the read fails.
std::string Read(HKEY key, const char* name, DWORD capacity = 256, DWORD* type = nullptr) {
    std::string data(capacity, '\0');
    DWORD size = capacity;
    LSTATUS status =
        RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<std::uint8_t*>(data.data()), &size);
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
    const std::string text = "M\xFC" "ller \xC4nderungen \x80 \"quoted\", ; = \\ end ";
    ASSERT_EQ(Write(key, "Server", text), ERROR_SUCCESS);
    ASSERT_EQ(Write(key, "PopUp!", "True"), ERROR_SUCCESS);
    ASSERT_EQ(Write(key, "Empty", ""), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(Read(key, "Server", 256, &type), text);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Read(key, "PopUp!"), "True");
    EXPECT_EQ(Read(key, "Empty"), "");
    // A value replaces the earlier one of its name.
    ASSERT_EQ(Write(key, "PopUp!", "False"), ERROR_SUCCESS);
    EXPECT_EQ(Read(key, "PopUp!"), "False");

    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("M\xC3\xBCller \xC3\x84nderungen \xE2\x82\xAC"));

    // Qt itself reads the file the same way.
    QSettings settings(StoreFile(), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("Software/PlaudoWin32/PopUp!")).toString(), QStringLiteral("False"));
    RegCloseKey(key);
}

TEST(SettingsStore, CapacityAndOtherTypes) {
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "Port", std::string(257, '7')), ERROR_SUCCESS);
    EXPECT_EQ(Read(key, "Port", 256), "status 234");  // ERROR_MORE_DATA
    EXPECT_EQ(Read(key, "Port", 257), std::string(257, '7'));

    const std::uint8_t number[] = {0x00, 0x08, 0x00, 0x00};
    ASSERT_EQ(RegSetValueExA(key, "ServerPort", 0, REG_DWORD, number, 4), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(Read(key, "ServerPort", 256, &type), std::string("\0\x08\0\0", 4));
    EXPECT_NE(type, REG_SZ);
    RegCloseKey(key);
}

TEST(SettingsStore, AChangeByAnotherWriterIsSeenAtTheNextRead) {
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "AutoConnect", "True"), ERROR_SUCCESS);
    EXPECT_EQ(Read(key, "AutoConnect"), "True");

    // Another program changes the file: same size, and its time stamp set
    // back to what it was.
    const QByteArray path = StoreFile().toLocal8Bit();
    struct stat before;
    ASSERT_EQ(stat(path.constData(), &before), 0);
    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    file.close();
    ASSERT_TRUE(content.contains("AutoConnect=True"));
    content.replace("AutoConnect=True", "AutoConnect=Tru3");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), times, 0), 0);

    EXPECT_EQ(Read(key, "AutoConnect"), "Tru3");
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
    EXPECT_EQ(QDir(QFileInfo(StoreFile()).absolutePath()).entryList(QDir::Files), QStringList{"PlaudoWin32.ini"});
    RegCloseKey(key);
}

TEST(SettingsStore, BothThreadsAtOnceLoseNothing) {
    HKEY key = OpenKey();
    auto writer = [key](const char* prefix) {
        for (int i = 0; i < 40; ++i) {
            std::string name = prefix + std::to_string(i);
            Write(key, name.c_str(), name);
        }
    };
    std::thread other(writer, "B");
    writer("A");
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
    EXPECT_NE(RegCreateKeyA(HKEY_CURRENT_USER, kKeyPath, &key), ERROR_SUCCESS);
    EXPECT_EQ(key, nullptr);
}

TEST(SettingsStore, AReadOnlyFolderStillReadsButWritesFail) {
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "Server", "kept"), ERROR_SUCCESS);
    RegCloseKey(key);
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    const QByteArray folder = QFileInfo(StoreFile()).absolutePath().toLocal8Bit();
    ASSERT_EQ(chmod(home.constData(), 0755), 0);
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
    ASSERT_EQ(chmod(StoreFile().toLocal8Bit().constData(), 0444), 0);

    auto check = [] {
        HKEY readOnly = nullptr;
        if (RegCreateKeyA(HKEY_CURRENT_USER, kKeyPath, &readOnly) != ERROR_SUCCESS) return 1;
        if (Write(readOnly, "Server", "lost") == ERROR_SUCCESS) return 2;
        if (Read(readOnly, "Server") != "kept") return 3;
        RegCloseKey(readOnly);
        return 0;
    };
    if (geteuid() != 0) {
        EXPECT_EQ(check(), 0);
    } else {
        // Permissions do not bind root: check as an unprivileged user.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
            _exit(check());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    chmod(folder.constData(), 0700);
}

}  // namespace

namespace {

TEST(SettingsStore, ReadsWhatQSettingsWrites) {
    {
        QSettings settings(StoreFile(), QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Software/PlaudoWin32"));
        settings.setValue(QStringLiteral("Server"), QString::fromUtf8(" h\xC3\xB6st, \"x\"; y\t"));
        settings.setValue(QStringLiteral("At"), QStringLiteral("@home"));
        settings.setValue(QStringLiteral("Bytes"), QByteArray("\0\x08\xFF" "a", 4));
        settings.setValue(QStringLiteral("List"), QStringList{QStringLiteral("a"), QStringLiteral("b c")});
        settings.setValue(QStringLiteral("Long"), QVariant::fromValue<long>(2048));
        settings.endGroup();
        // A group named with a backslash, as a program might have written it.
        settings.setValue(QStringLiteral("Software\\PlaudoWin32/Other"), QStringLiteral("yes"));
    }
    HKEY key = OpenKey();
    DWORD type = 0;
    EXPECT_EQ(Read(key, "Server", 256, &type), " h\xF6st, \"x\"; y\t");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(Read(key, "At"), "@home");
    EXPECT_EQ(Read(key, "Bytes", 256, &type), std::string("\0\x08\xFF" "a", 4));
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(Read(key, "List", 256, &type), std::string("a\0b c\0\0", 7));
    EXPECT_EQ(type, 7u);  // REG_MULTI_SZ
    EXPECT_EQ(Read(key, "Long", 256, &type), std::string("\0\x08\0\0\0\0\0\0", 8));
    EXPECT_EQ(Read(key, "Other"), "yes");

    // Writing keeps the rest of the file as it was.
    ASSERT_EQ(Write(key, "Server", "neu"), ERROR_SUCCESS);
    ASSERT_EQ(Write(key, "Added", "1"), ERROR_SUCCESS);
    EXPECT_EQ(Read(key, "Server"), "neu");
    EXPECT_EQ(Read(key, "List", 256, &type), std::string("a\0b c\0\0", 7));
    // (A copy: this process's QSettings keeps its own parsed copy of the file.)
    const QString copy = StoreFile() + ".copy";
    ASSERT_TRUE(QFile::copy(StoreFile(), copy));
    QSettings settings(copy, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("Software/PlaudoWin32/Server")).toString(), QStringLiteral("neu"));
    EXPECT_EQ(settings.value(QStringLiteral("Software/PlaudoWin32/Added")).toString(), QStringLiteral("1"));
    EXPECT_EQ(settings.value(QStringLiteral("Software/PlaudoWin32/Bytes")).toByteArray(), QByteArray("\0\x08\xFF" "a", 4));
    RegCloseKey(key);
}

}  // namespace

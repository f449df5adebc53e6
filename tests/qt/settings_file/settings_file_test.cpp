// The settings store: one INI file under XDG_CONFIG_HOME (a private folder
// per test process, see tests/support).
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace plat;

namespace {

const char* const kKeyPath = "Software\\PlaudoWin32";

// Reads the variable afresh at each call, so the path follows a test that changes it with setenv.
QString StoreFile() { return QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + "/Plaudo/PlaudoWin32.ini"; }

// Uses EXPECT because ASSERT cannot stand in a function that returns a value; after a failure the
// test goes on with whatever the key holds. The caller closes the key.
HKEY OpenKey() {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, kKeyPath, &key), ERROR_SUCCESS);
    return key;
}

// Hands over exactly the text's bytes without a closing NUL, so a text may hold NULs itself and an
// empty one has size 0.
LSTATUS Write(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const std::uint8_t*>(text.data()),
                          static_cast<DWORD>(text.size()));
}

// The value's bytes, or the status as text when the read fails.
std::string Read(HKEY key, const char* name, DWORD capacity = 256, DWORD* type = nullptr) {
    std::string data(capacity, '\0');
    // In and out: the room in the buffer before the call, the number of bytes read after it.
    DWORD size = capacity;
    LSTATUS status =
        RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<std::uint8_t*>(data.data()), &size);
    if (status != ERROR_SUCCESS) return "status " + std::to_string(status);
    // Cut to the reported size and nothing else, so a terminator added by the store would show up
    // as a difference.
    return data.substr(0, size);
}

TEST(SettingsStore, FirstReadCreatesTheFileAndTheKey) {
    // Holds only if nothing has opened the key in this folder before, since opening it creates the
    // file.
    ASSERT_FALSE(QFileInfo::exists(StoreFile()));
    HKEY key = OpenKey();
    EXPECT_TRUE(QFileInfo::exists(StoreFile()));
    EXPECT_EQ(Read(key, "Server"), "status 2");  // ERROR_FILE_NOT_FOUND
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST(SettingsStore, TextsComeBackByteForByteAndReadableInTheFile) {
    HKEY key = OpenKey();
    std::string everyByte;
    // Starts at 1: 255 bytes, which fit the 256 that Read offers. NUL has a text of its own below,
    // built with an explicit length of 8 so that the literal does not end at it.
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    const std::string texts[] = {
        "M\xFC" "ller \xC4nderungen \x80 \"quoted\", ; = \\ end ",
        everyByte,
        " blank in front",
        "@home",
        "@@twice",
        std::string("with\0NUL", 8),
        "\"",
        "",
    };
    for (const std::string& text : texts) {
        ASSERT_EQ(Write(key, "Server", text), ERROR_SUCCESS);
        DWORD type = 0;
        // Each round overwrites the same value, so a text must also fully replace a longer one
        // before it.
        EXPECT_EQ(Read(key, "Server", 256, &type), text);
        EXPECT_EQ(type, REG_SZ);
    }
    // Leaves a known text under the name, because the loop ended with another one and the whole
    // file is compared below.
    ASSERT_EQ(Write(key, "Server", texts[0]), ERROR_SUCCESS);
    ASSERT_EQ(Write(key, "PopUp!", "True"), ERROR_SUCCESS);
    // A value replaces the earlier one of its name.
    ASSERT_EQ(Write(key, "PopUp!", "False"), ERROR_SUCCESS);
    EXPECT_EQ(Read(key, "PopUp!"), "False");
    EXPECT_EQ(Read(key, "Server"), texts[0]);

    // One section, one plain line per value, the text in UTF-8.
    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compares the whole file, so no other value may have been stored before. The byte 0xFC
    // appears as C3 BC and 0x80 as E2 82 AC, the euro sign, so the store takes its texts as
    // Windows-1252. The second write of the other value changed its line and added none.
    EXPECT_EQ(file.readAll(),
              "[Software\\PlaudoWin32]\n"
              "Server=\"M\xC3\xBCller \xC3\x84nderungen \xE2\x82\xAC \\\"quoted\\\", ; = \\\\ end \"\n"
              "PopUp!=False\n");
    RegCloseKey(key);
}

TEST(SettingsStore, CapacityAndOtherTypes) {
    HKEY key = OpenKey();
    // One byte more than the first read has room for. The second read offers exactly 257 and
    // succeeds, so no extra byte is needed for a terminator.
    ASSERT_EQ(Write(key, "Port", std::string(257, '7')), ERROR_SUCCESS);
    EXPECT_EQ(Read(key, "Port", 256), "status 234");  // ERROR_MORE_DATA
    EXPECT_EQ(Read(key, "Port", 257), std::string(257, '7'));

    // The number 2048 (0x0800) in little-endian order, lowest byte first.
    const std::uint8_t number[] = {0x00, 0x08, 0x00, 0x00};
    ASSERT_EQ(RegSetValueExA(key, "ServerPort", 0, REG_DWORD, number, 4), ERROR_SUCCESS);
    // The length 4 is needed because the expected text begins with a NUL. The bytes come back as
    // stored, not as digits.
    EXPECT_EQ(Read(key, "ServerPort"), std::string("\0\x08\0\0", 4));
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
    // Keeps the times to the nanosecond, to be put back after the change.
    ASSERT_EQ(stat(path.constData(), &before), 0);
    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    file.close();
    // Without this line in the file the replacement below would change nothing, and the test would
    // prove nothing.
    ASSERT_TRUE(content.contains("AutoConnect=True"));
    content.replace("AutoConnect=True", "AutoConnect=Tru3");
    // Truncated and written in place, so the inode stays the same as well. A store that compared
    // only inode, size and modification time would miss this change.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // Closed before the times are set: a later flush of buffered bytes would move the modification
    // time again.
    file.close();
    // utimensat takes the access time first, then the modification time.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), times, 0), 0);

    EXPECT_EQ(Read(key, "AutoConnect"), "Tru3");
    RegCloseKey(key);
}

TEST(SettingsStore, WritesReplaceTheFileWhole) {
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "Server", "first"), ERROR_SUCCESS);
    // The inode numbers tell a replaced file from one rewritten in place, which would keep its
    // number.
    struct stat before, after;
    ASSERT_EQ(stat(StoreFile().toLocal8Bit().constData(), &before), 0);
    ASSERT_EQ(Write(key, "Server", "second"), ERROR_SUCCESS);
    ASSERT_EQ(stat(StoreFile().toLocal8Bit().constData(), &after), 0);
    // A new file took the old one's place: a reader never sees half of it.
    // Nothing else is left behind but the writers' lock file.
    EXPECT_NE(before.st_ino, after.st_ino);
    // entryList sorts by name by default, which gives the fixed order compared here. A temporary
    // file left in the folder would make the list longer.
    EXPECT_EQ(QDir(QFileInfo(StoreFile()).absolutePath()).entryList(QDir::Files),
              (QStringList{"PlaudoWin32.ini", "PlaudoWin32.ini.lock"}));
    RegCloseKey(key);
}

TEST(SettingsStore, BothThreadsAtOnceLoseNothing) {
    HKEY key = OpenKey();
    // Both threads share one key handle but write different names, A0 to A39 and B0 to B39. If a
    // write started from a stale copy of the file, it would drop a name the other thread had just
    // added.
    auto writer = [key](const char* prefix) {
        for (int i = 0; i < 40; ++i) {
            std::string name = prefix + std::to_string(i);
            Write(key, name.c_str(), name);
        }
    };
    std::thread other(writer, "B");
    writer("A");
    // Both writers must be done before the reads, or a value might not be there yet.
    other.join();
    for (const char* prefix : {"A", "B"})
        for (int i = 0; i < 40; ++i) {
            std::string name = prefix + std::to_string(i);
            // Also catches a write that failed, since the writers do not look at the status.
            EXPECT_EQ(Read(key, name.c_str()), name);
        }
    RegCloseKey(key);
}

TEST(SettingsStore, AnUnwritableFolderFailsQuietly) {
    // A folder nobody can create, root included.
    setenv("XDG_CONFIG_HOME", "/proc/self/plaudo-test", 1);
    // Null beforehand, so the last check shows that a failed call hands out no key.
    HKEY key = nullptr;
    EXPECT_NE(RegCreateKeyA(HKEY_CURRENT_USER, kKeyPath, &key), ERROR_SUCCESS);
    EXPECT_EQ(key, nullptr);
}

TEST(SettingsStore, AReadOnlyFolderStillReadsButWritesFail) {
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "Server", "kept"), ERROR_SUCCESS);
    RegCloseKey(key);
    // The write above left a lock file. With it gone, the next write has to create one, which the
    // read-only folder refuses.
    QFile::remove(StoreFile() + ".lock");
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    const QByteArray folder = QFileInfo(StoreFile()).absolutePath().toLocal8Bit();
    // Lets another user pass through to the store's folder, which the child process below needs.
    ASSERT_EQ(chmod(home.constData(), 0755), 0);
    // Entering and reading stay allowed, but no file can be created, renamed or removed in it.
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
    ASSERT_EQ(chmod(StoreFile().toLocal8Bit().constData(), 0444), 0);

    // The write fails at once: no lock file can be made, and nothing waits.
    auto check = [] {
        // Each failed step returns its own number, which becomes the child's exit status and so
        // tells which step failed: 1 opening, 2 a write that went through, 4 a write that took too
        // long, 3 a wrong value.
        HKEY readOnly = nullptr;
        if (RegCreateKeyA(HKEY_CURRENT_USER, kKeyPath, &readOnly) != ERROR_SUCCESS) return 1;
        const auto start = std::chrono::steady_clock::now();
        if (Write(readOnly, "Server", "lost") == ERROR_SUCCESS) return 2;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) return 4;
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
            // The group goes first: once the user is changed, the process may no longer change its
            // group. 10 is none of the numbers check returns.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
            // _exit leaves without running the exit handlers or flushing the output buffers copied
            // from the parent, which would otherwise act twice.
            _exit(check());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to look at.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // Gives the owner write permission back, without which the folder's files could not be removed
    // by an ordinary user.
    chmod(folder.constData(), 0700);
}

}  // namespace

namespace {

// Files as the earlier store wrote them (quotes, escapes, PopUp%21, a
// doubled @), and as the first builds did (the key split between section
// and name): each value reads as written, and a write keeps the others.
TEST(SettingsStore, ReadsTheFilesOfTheEarlierStore) {
    const struct {
        const char* what;
        // The file's raw bytes in UTF-8, while the values beside it are what a read must return.
        // In ServerAktiv the escapes \x1 and \x63 become 01 and the letter c, and E2 82 AC, C2 81
        // and C3 BF become the single bytes 80, 81 and FF.
        QByteArray file;
        std::vector<std::pair<const char*, std::string>> values;
    } cases[] = {
        {"the earlier store",
         "[Software\\PlaudoWin32]\n"
         "Server=\"M\xC3\xBCller-PC \\\"eins\\\"; zwei, drei = \\\\\\\\srv\\\\x \"\n"
         "Port=\" 2048\"\n"
         "AutoSenden=True\n"
         "PopUp%21=False\n"
         "ServerPort=@@4711\n"
         "ServerAktiv=a\\tb\\x1\\x63\x7f\xE2\x82\xAC\xC2\x81\xC3\xBF\n"
         "AutoConnect=\n",
         {{"Server", "M\xFCller-PC \"eins\"; zwei, drei = \\\\srv\\x "},
          {"Port", " 2048"},
          {"AutoSenden", "True"},
          {"PopUp!", "False"},
          {"ServerPort", "@4711"},
          {"ServerAktiv", "a\tb\x01" "c\x7F\x80\x81\xFF"},
          {"AutoConnect", ""}}},
        {"the first builds",
         "[Software]\r\nPlaudoWin32\\Server=localhost\r\nPlaudoWin32\\PopUp%21=True\r\n",
         {{"Server", "localhost"}, {"PopUp!", "True"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(StoreFile());
        // No key has been opened yet in the first round, so the store has not made its folder.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(StoreFile()).absolutePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.file);
        // Closing writes out the buffered bytes, so that the store finds the whole file.
        file.close();
        HKEY key = OpenKey();
        for (const auto& [name, text] : c.values) EXPECT_EQ(Read(key, name), text) << name;
        // A new name makes the store write the file again, so the values below have gone through
        // its own reading and writing once.
        ASSERT_EQ(Write(key, "Added", "1"), ERROR_SUCCESS);
        for (const auto& [name, text] : c.values) EXPECT_EQ(Read(key, name), text) << name << " after a write";
        EXPECT_EQ(Read(key, "Added"), "1");
        RegCloseKey(key);
    }
}

// What is known of a file without reading it: its type, where a link
// points, its inode, size and time stamp.
std::string Identity(const QString& path) {
    struct stat info;
    const QByteArray name = path.toLocal8Bit();
    if (lstat(name.constData(), &info) != 0) return "missing";
    char target[256] = "";
    if (S_ISLNK(info.st_mode) && readlink(name.constData(), target, sizeof target - 1) < 0) return "unreadable link";
    return std::to_string(info.st_mode) + " " + target + " " + std::to_string(info.st_ino) + " " +
           std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_nsec);
}

void WriteStoreFile(const QByteArray& contents) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(StoreFile()).absolutePath()));
    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(contents), contents.size());
}

QByteArray StoreFileContents() {
    QFile file(StoreFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// What stands in the file's place is read only when it is a regular file of
// at most 1 MiB, without waiting for anything; anything else reads as no
// value, takes no write and stays as it was.
TEST(SettingsStore, OnlyARegularFileOfBoundedSizeIsReadOrWritten) {
    const QByteArray pad = "[Software\\PlaudoWin32]\nServer=da\n;";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a FIFO", [] { ASSERT_EQ(mkfifo(StoreFile().toLocal8Bit().constData(), 0600), 0); }},
        {"a link to /dev/zero", [] { ASSERT_EQ(symlink("/dev/zero", StoreFile().toLocal8Bit().constData()), 0); }},
        {"a link to /dev/urandom",
         [] { ASSERT_EQ(symlink("/dev/urandom", StoreFile().toLocal8Bit().constData()), 0); }},
        {"one byte more than 1 MiB",
         [&] { WriteStoreFile(pad + QByteArray((1 << 20) + 1 - pad.size(), 'x')); }},
        {"an unknown value of 10 MB",
         [&] { WriteStoreFile(pad + "\nUnbekannt=" + QByteArray(10 << 20, 'M') + "\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(QFileInfo(StoreFile()).absolutePath()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(StoreFile()).absolutePath()));
        c.make();
        const std::string before = Identity(StoreFile());
        HKEY key = OpenKey();
        EXPECT_EQ(Read(key, "Server"), "status 2");
        EXPECT_NE(Write(key, "Server", "hier"), ERROR_SUCCESS);
        EXPECT_EQ(Read(key, "Server"), "status 2");
        EXPECT_EQ(Identity(StoreFile()), before);
        RegCloseKey(key);
    }
    // A file of exactly the bound is read.
    QDir(QFileInfo(StoreFile()).absolutePath()).removeRecursively();
    WriteStoreFile(pad + QByteArray((1 << 20) - pad.size(), 'x'));
    HKEY key = OpenKey();
    EXPECT_EQ(Read(key, "Server"), "da");
    RegCloseKey(key);
}

// A write changes the line of its value, or adds one to its section, and
// keeps every other byte: comments, other sections, values and lines the
// program does not know, line ends, and lines that are not UTF-8, which
// read as Windows-1252 (an editor's Latin-1).
TEST(SettingsStore, AWriteKeepsEveryLineItDoesNotChange) {
    const QByteArray latin1 = "M\xFC" "ller \xE4\xF6\xFC";
    const struct {
        const char* what;
        QByteArray file;
        QByteArray after;  // after Server and Port are written
    } cases[] = {
        {"a hand-edited file",
         "\xEF\xBB\xBF; Plaudo\r\n[Andere]\r\nServer=fremd\r\n\r\n[Software\\PlaudoWin32]\r\nServer=" + latin1 +
             "\r\nUnbekannt=  mit Leerzeichen  \r\n# Notiz\r\n\x01\x02 \xFF\xFE\r\n\r\n[Ende]\nX=1",
         "\xEF\xBB\xBF; Plaudo\r\n[Andere]\r\nServer=fremd\r\n\r\n[Software\\PlaudoWin32]\r\nServer=M\xC3\xBCller "
         "\xC3\xA4\xC3\xB6\xC3\xBC\r\nUnbekannt=  mit Leerzeichen  \r\nPort=2048\n# Notiz\r\n\x01\x02 \xFF\xFE\r\n\r\n"
         "[Ende]\nX=1"},
        {"the section last and its last line unended",
         "[Software\\PlaudoWin32]\nServer=" + latin1,
         "[Software\\PlaudoWin32]\nServer=M\xC3\xBCller \xC3\xA4\xC3\xB6\xC3\xBC\nPort=2048\n"},
        {"no section of the program's",
         "; nur ein Kommentar",
         "; nur ein Kommentar\n\n[Software\\PlaudoWin32]\nServer=M\xC3\xBCller \xC3\xA4\xC3\xB6\xC3\xBC\nPort=2048\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStoreFile(c.file);
        HKEY key = OpenKey();
        const std::string server = Read(key, "Server");
        EXPECT_EQ(server, c.what == cases[2].what ? "status 2" : latin1.toStdString());
        ASSERT_EQ(Write(key, "Server", latin1.toStdString()), ERROR_SUCCESS);
        ASSERT_EQ(Write(key, "Port", "2048"), ERROR_SUCCESS);
        EXPECT_EQ(StoreFileContents(), c.after);
        EXPECT_EQ(Read(key, "Server"), latin1.toStdString());
        RegCloseKey(key);
    }

    // A megabyte of binary junk stays as it is; the write adds its line.
    std::mt19937 random(5);
    QByteArray junk(1'000'000, '\0');
    for (char& byte : junk) byte = static_cast<char>(random());
    WriteStoreFile(junk);
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "Port", "2048"), ERROR_SUCCESS);
    const QByteArray after = StoreFileContents();
    EXPECT_TRUE(after.startsWith(junk));
    EXPECT_LT(after.size(), junk.size() + 64);
    EXPECT_EQ(Read(key, "Port"), "2048");
    RegCloseKey(key);
}

// The XDG rules: a relative XDG_CONFIG_HOME is ignored, as an unset one.
TEST(SettingsStore, ARelativeConfigHomeIsIgnored) {
    // Taken before the variable is changed, so that all of this stays inside the private folder.
    const QString home = QString::fromLocal8Bit(std::getenv("XDG_CONFIG_HOME")) + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    // A store that did use the relative path would create it under the current folder, where the
    // last check looks for it.
    ASSERT_TRUE(QDir::setCurrent(home));
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    for (const char* configHome : {"relative/config", ""}) {
        SCOPED_TRACE(configHome);
        setenv("XDG_CONFIG_HOME", configHome, 1);
        HKEY key = OpenKey();
        // Stores the setting under test as the value, so the file's content shows that the write
        // of this round reached it.
        ASSERT_EQ(Write(key, "Server", configHome), ERROR_SUCCESS);
        RegCloseKey(key);
        QFile file(home + "/.config/Plaudo/PlaudoWin32.ini");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().contains(QByteArray("Server=") + configHome + "\n"));
        EXPECT_FALSE(QFileInfo::exists(home + "/relative"));
    }
}

// A lock file that cannot be made fails the write at once (a folder in its
// place binds root too); the value keeps what it held.
TEST(SettingsStore, ALockThatCannotBeMadeFailsAtOnce) {
    HKEY key = OpenKey();
    ASSERT_EQ(Write(key, "Server", "kept"), ERROR_SUCCESS);
    // mkpath cannot make a folder where a file of that name stands, and the write above left one.
    QFile::remove(StoreFile() + ".lock");
    ASSERT_TRUE(QDir().mkpath(StoreFile() + ".lock"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(Write(key, "Server", "lost"), ERROR_SUCCESS);
    // Well below the second or so that a write waits for a held lock, so a store that kept
    // retrying here would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(Read(key, "Server"), "kept");
    RegCloseKey(key);
}

// Another process that holds the writers' lock: a write waits for it, but
// not much more than a second.
TEST(SettingsStore, AWriteWaitsForAnotherWriterOnlySoLong) {
    HKEY key = OpenKey();
    // Also creates the folder, without which the holder could not open the lock file.
    ASSERT_EQ(Write(key, "Server", "first"), ERROR_SUCCESS);
    // The holder takes the lock, says so, and lets go when told (or when
    // the test ends).
    auto holdLock = [](int* release) {
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return pid_t(-1);
        const pid_t holder = fork();
        if (holder == 0) {
            // The child must not keep this end itself: its read below ends only when the last copy
            // is closed.
            close(go[1]);
            const int lock = open((StoreFile() + ".lock").toLocal8Bit().constData(), O_RDWR | O_CREAT, 0666);
            if (lock < 0 || flock(lock, LOCK_EX) != 0) _exit(1);
            char c = 'x';
            // Sent only once the lock is held, so the parent never starts its write too early.
            if (write(ready[1], &c, 1) != 1) _exit(1);
            // Returns 0 when the parent closes its end, or dies. Leaving the process then frees
            // the lock.
            if (read(go[0], &c, 1) < 0) _exit(1);
            _exit(0);
        }
        // With this copy closed, a child that fails before reporting ends the read below with 0
        // instead of blocking it for good.
        close(ready[1]);
        close(go[0]);
        char c;
        const bool held = holder > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
        *release = go[1];
        return held ? holder : pid_t(-1);
    };
    auto letGo = [](pid_t holder, int release) {
        // Closing the pipe is the signal to let go. The wait after it makes sure that the holder
        // has ended and the lock is free.
        close(release);
        int status = 0;
        waitpid(holder, &status, 0);
    };

    int release = -1;
    pid_t holder = holdLock(&release);
    ASSERT_GT(holder, 0);
    // A thread of its own has to let go, because this one is held up inside the write meanwhile.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        letGo(holder, release);
    });
    EXPECT_EQ(Write(key, "Server", "second"), ERROR_SUCCESS);
    // The thread uses holder and release by reference, so it must end before they are set again
    // below.
    later.join();
    EXPECT_EQ(Read(key, "Server"), "second");

    holder = holdLock(&release);
    ASSERT_GT(holder, 0);
    const auto start = std::chrono::steady_clock::now();
    // Nobody lets go during this write, so it can only give up.
    EXPECT_NE(Write(key, "Server", "third"), ERROR_SUCCESS);
    const auto waited = std::chrono::steady_clock::now() - start;
    letGo(holder, release);
    // The lower bound shows that the write really waited, the upper one that it did not hang. Both
    // leave room for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(Read(key, "Server"), "second");
    RegCloseKey(key);
}

}  // namespace

// The settings under bad conditions: missing, empty, unreadable or garbled
// files (what the store does not read at all: settings_file_test.cpp), another process that changes a value, and a process
// killed while it saves. (A store that takes no writes at all:
// unsaved_settings_test.cpp.)
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/window.h"
#include "settings/settings_store.h"
#include "support/program_fixture.h"

using namespace plat;

namespace {

const char* const kNames[] = {"Server", "Port", "AutoSenden", "PopUp!", "ServerPort", "ServerAktiv", "AutoConnect"};

std::string Read(const char* name) {
    char text[SETTING_SIZE + 8];
    std::memset(text, 'x', sizeof text);
    ReadSetting(name, text);
    EXPECT_NE(std::memchr(text, '\0', SETTING_SIZE), nullptr) << name;
    EXPECT_EQ(text[SETTING_SIZE], 'x') << name << ": written past the buffer";
    return text;
}

QString StoreFile() { return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Plaudo/PlaudoWin32.ini"; }

void WriteFile(const QByteArray& contents) {
    QDir().mkpath(QFileInfo(StoreFile()).absolutePath());
    QFile file(StoreFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(contents), contents.size());
}

QByteArray Entries(const std::string& server) {
    return QByteArray("[Software\\PlaudoWin32]\nServer=") + server.c_str() +
           "\nPort=2048\nAutoSenden=True\nPopUp%21=False\nServerPort=0\nServerAktiv=False\nAutoConnect=False\n";
}

// Every value reads as a terminated text; writes on top work and keep the
// other values.
void ExpectReadableAndWritable() {
    std::vector<std::string> before;
    for (const char* name : kNames) before.push_back(Read(name));
    WriteSetting("Port", "4711");
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        EXPECT_EQ(Read(kNames[i]), std::strcmp(kNames[i], "Port") == 0 ? "4711" : before[i]) << kNames[i];
}

TEST(BadSettingsFiles, ReadEmptyOrAsTheyStandAndStayWritable) {
    std::mt19937 random(17);
    QByteArray garbage;
    for (int i = 0; i < 65536; ++i) garbage += static_cast<char>(random() % 256);
    QByteArray garbledIni = Entries("localhost");
    garbledIni.replace("ServerPort=0", "ServerPort=\"0\x01\xFF\"\"\\x\\x\\xZZ,,;;==");
    garbledIni.append("\0\0\r\r\n[[[]]]\n=\n\xFF=\xFE\n", 19);
    const struct {
        const char* name;
        bool exists;
        QByteArray contents;
        const char* server;  // what "Server" reads as
    } cases[] = {
        {"missing", false, {}, ""},
        {"empty", true, {}, ""},
        {"binary garbage", true, garbage, ""},
        {"garbled entries", true, garbledIni, "localhost"},
        {"a value of 255 characters", true, Entries(std::string(255, 'k')), nullptr},
        {"a backslash at the very end", true, "[Software\\PlaudoWin32]\nServer=halb\\", "halb\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFileInfo(StoreFile()).absolutePath()).removeRecursively();
        if (c.exists) WriteFile(c.contents);
        EXPECT_EQ(Read("Server"), c.server ? std::string(c.server) : std::string(255, 'k'));
        ExpectReadableAndWritable();
    }
}

// A file that cannot be read (a folder stands in its place, which binds
// root too): every value reads empty; a write fails, says so once, and
// the value reads as written for the rest of the run.
TEST(BadSettingsFiles, AnUnreadableFileReadsEmptyAndAFailedWriteHoldsForTheRun) {
    BoxRecorder boxes;
    QFile::remove(StoreFile());
    ASSERT_TRUE(QDir().mkpath(StoreFile()));
    for (const char* name : kNames) EXPECT_EQ(Read(name), "") << name;
    WriteSetting("Server", "anywhere");
    WriteSetting("Port", "4711");
    EXPECT_EQ(Read("Server"), "anywhere");
    EXPECT_EQ(Read("Port"), "4711");
    EXPECT_EQ(Read("AutoSenden"), "");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(QFileInfo(StoreFile()).isDir());

    // Once the store takes a value again, it is read from there.
    QDir(StoreFile()).removeRecursively();
    WriteSetting("Server", "back");
    WriteFile(Entries("changed elsewhere"));
    EXPECT_EQ(Read("Server"), "changed elsewhere");
    EXPECT_EQ(Read("Port"), "4711");
    EXPECT_EQ(boxes.size(), 1u);
}

// Another program edits the file while this one runs: the next read sees
// the change, and a later write of another value keeps it.
TEST(SettingsWhileRunning, AChangeByAnotherProcessIsSeenAtTheNextRead) {
    WriteFile(Entries("localhost"));
    EXPECT_EQ(Read("Server"), "localhost");
    const pid_t other = fork();
    if (other == 0) {
        FILE* file = std::fopen(StoreFile().toLocal8Bit().constData(), "w");
        const QByteArray changed = Entries("elsewhere");
        std::fwrite(changed.constData(), 1, static_cast<std::size_t>(changed.size()), file);
        std::fclose(file);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(Read("Server"), "elsewhere");
    WriteSetting("Port", "9999");
    EXPECT_EQ(Read("Server"), "elsewhere");
    EXPECT_EQ(Read("Port"), "9999");
}

// A process killed at any moment of its saving leaves the file whole: every
// value reads as one of the texts written completely, and the next write
// goes through soon, whatever lock the killed writer left.
TEST(SettingsWhileRunning, AWriterKilledWhileSavingNeverLeavesATornFile) {
    const std::string a(200, 'a'), b(200, 'b');
    WriteFile(Entries(a));
    std::mt19937 random(23);
    constexpr int KILLS = 25;
    for (int round = 0; round < KILLS; ++round) {
        const pid_t writer = fork();
        if (writer == 0) {
            for (int i = 0;; ++i) {
                const std::string& text = i % 2 ? a : b;
                for (const char* name : {"Server", "Port", "ServerPort"}) WriteSetting(name, text.c_str());
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + random() % 30000));
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);

        for (const char* name : {"Server", "Port", "ServerPort"}) {
            const std::string value = Read(name);
            EXPECT_TRUE(value == a || value == b || (value == "2048" && std::strcmp(name, "Port") == 0) ||
                        (value == "0" && std::strcmp(name, "ServerPort") == 0))
                << name << " after kill " << round << ": " << value.size() << " bytes";
        }
        EXPECT_EQ(Read("AutoSenden"), "True");
        const auto start = std::chrono::steady_clock::now();
        WriteSetting("AutoConnect", round % 2 ? "True" : "False");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "after kill " << round;
        EXPECT_EQ(Read("AutoConnect"), round % 2 ? "True" : "False") << "after kill " << round;
    }
}

// A lock file that a killed writer left behind, even an empty one, does not
// hold up the next write.
TEST(SettingsWhileRunning, AnEmptyLockLeftByAKilledWriterDoesNotHoldUpTheNextWrite) {
    WriteFile(Entries("localhost"));
    QFile lock(StoreFile() + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    const auto start = std::chrono::steady_clock::now();
    WriteSetting("Server", "elsewhere");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(Read("Server"), "elsewhere");
}

}  // namespace

// The settings under bad conditions: missing, empty, unreadable, oversized
// or garbled files, a folder that cannot be written, another process that
// changes a value, and a process killed while it saves.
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

#include "app/program.h"
#include "client/connection.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "ui/main_window.h"
#include "ui/resource.h"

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
    for (int i = 0; i < 65536; ++i) {
        char c = static_cast<char>(random() % 256);
        garbage += c == '\\' ? '/' : c;  // (a continued last line is a fault of its own, below)
    }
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QFileInfo(StoreFile()).absolutePath()).removeRecursively();
        if (c.exists) WriteFile(c.contents);
        EXPECT_EQ(Read("Server"), c.server ? std::string(c.server) : std::string(255, 'k'));
        ExpectReadableAndWritable();
    }
    // A value of 10 MB reads empty (it does not fit); written over with a
    // short one, the file is small again.
    WriteFile(Entries(std::string(10 << 20, 'M')));
    EXPECT_EQ(Read("Server"), "");
    EXPECT_EQ(Read("Port"), "2048");
    WriteSetting("Server", "localhost");
    EXPECT_EQ(Read("Server"), "localhost");
    EXPECT_EQ(Read("AutoSenden"), "True");
    EXPECT_LT(QFileInfo(StoreFile()).size(), 4096);
}

// A file that cannot be read (a folder stands in its place, which binds
// root too): every value reads empty, writes fail without a word.
TEST(BadSettingsFiles, AnUnreadableFileReadsEmptyAndWritesFailQuietly) {
    QFile::remove(StoreFile());
    ASSERT_TRUE(QDir().mkpath(StoreFile()));
    for (const char* name : kNames) EXPECT_EQ(Read(name), "") << name;
    WriteSetting("Server", "anywhere");
    EXPECT_EQ(Read("Server"), "");
    EXPECT_TRUE(QFileInfo(StoreFile()).isDir());
    QDir(StoreFile()).removeRecursively();
}

// A file whose last line ends in a backslash (the start of a continued
// line) and has no line break after it: a value written as a new line must
// not land on the continued line, where it would be lost and the value of
// that line would grow by it.
TEST(BadSettingsFiles, ANewValueAfterAContinuedLastLineIsKept) {
    WriteFile("[Software\\PlaudoWin32]\nServer=halb\\");
    const std::string server = Read("Server");
    WriteSetting("AutoSenden", "True");
    EXPECT_EQ(Read("AutoSenden"), "True");
    EXPECT_EQ(Read("Server"), server);
}

// A value "@Variant(...)" is read with Qt's data stream, where a count of
// a few bytes may ask for a list of two billion entries: the read fails and
// the program goes on. (The read runs in a child process.)
TEST(BadSettingsFiles, ASerializedHugeListReadsWithoutEndingTheProgram) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator ends the process where the C library's malloc returns null";
#endif
    WriteFile("[Software\\PlaudoWin32]\nPort=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xf0)\n");
    const pid_t reader = fork();
    if (reader == 0) {
        char text[SETTING_SIZE];
        ReadSetting("Port", text);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the read ended the process";
}

// The same where the backslash stands before the file's last line break,
// and where the write adds a section of its own (the file's section names
// the key with %5C): the new line must not become part of the continued
// line, where the new value would be lost or the value before would lose
// its backslash.
TEST(BadSettingsFiles, ANewValueAfterAContinuedLineIsKeptInEveryForm) {
    const QByteArray files[] = {
        "[Software\\PlaudoWin32]\nServer=halb\\\n",
        "[Software\\PlaudoWin32]\r\nServer=halb\\\r\n",
        "[Software%5CPlaudoWin32]\nServer=halb\\",
    };
    for (const QByteArray& file : files) {
        SCOPED_TRACE(file.toStdString());
        WriteFile(file);
        const std::string server = Read("Server");
        WriteSetting("AutoSenden", "True");
        EXPECT_EQ(Read("AutoSenden"), "True");
        EXPECT_EQ(Read("Server"), server);
    }
}

// Known fault: a section header that is the file's last line and ends in a
// backslash: the new line written under it becomes part of the header line
// and the new value is lost.
TEST(BadSettingsFiles, ANewValueUnderAContinuedLastHeaderIsKept) {
    WriteFile("[Software\\PlaudoWin32] \\");
    WriteSetting("AutoSenden", "True");
    EXPECT_EQ(Read("AutoSenden"), "True");
}

// Known fault: a file that ends in a continued line and has no section for
// the key gets the key's new section at its front, which then takes in the
// entries outside any section: "ServerPort" of the file's top becomes the
// key's own.
TEST(BadSettingsFiles, ANewSectionTakesInNoOtherEntries) {
    WriteFile("ServerPort=2048\n[Andere]\nx=halb\\");
    const std::string port = Read("ServerPort");
    WriteSetting("AutoSenden", "True");
    EXPECT_EQ(Read("AutoSenden"), "True");
    EXPECT_EQ(Read("ServerPort"), port);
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

// A writer killed after it made the lock file and before it wrote its
// process number into it leaves an empty lock. It must not count as held
// until it is 30 seconds old, with every write until then waiting 10
// seconds and then lost without a word (at the next start, too).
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

// A settings folder that cannot be made: the program starts with the
// defaults shown, its relay on a port the system picks (the stored port
// reads empty), no box, and it works: it connects to its own relay and a
// text comes back. Its save at the end fails without a word.
TEST(SettingsWhileRunning, TheProgramRunsWithASettingsFolderThatCannotBeWritten) {
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", "/proc/self/plaudo-settings", 1);
    std::vector<std::string> boxes;
    plat::test::SetMessageBoxRecorder([&](const plat::test::MessageBoxCall& call) {
        boxes.push_back(call.text);
        return IDOK;
    });
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    std::strcpy(userName, "anna");
    const HWND window = CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    ASSERT_NE(window, nullptr);
    auto text = [&](int id) {
        char buffer[4096];
        GetDlgItemTextA(window, id, buffer, sizeof buffer);
        return std::string(buffer);
    };
    EXPECT_EQ(text(IDC_SERVER), "localhost");
    EXPECT_EQ(text(IDC_PORT), "2048");
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0), BST_CHECKED);
    const int port = ProbeRelayServer().port;
    ASSERT_NE(port, 0);
    EXPECT_EQ(clientSocket, INVALID_SOCKET);

    SetDlgItemTextA(window, IDC_PORT, std::to_string(port).c_str());
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_CONNECT)));
    ASSERT_NE(clientSocket, INVALID_SOCKET);
    SetDlgItemTextA(window, IDC_INPUT, "geht noch");
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDC_SEND, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_SEND)));
    EXPECT_TRUE(plat::test::PumpMessages(5000, [&] { return text(IDC_LOG).find("anna: geht noch") != std::string::npos; }));
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    int quitCode = -1;
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_QUIT, 0), 0);
    plat::test::PumpMessages(1000, {}, nullptr, nullptr, &quitCode);
    EXPECT_EQ(quitCode, 0);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    serverState = StopRequested;
    EXPECT_TRUE(plat::test::PumpMessages(3000, [] { return !ProbeRelayServer().running; }));
    plat::test::SetMessageBoxRecorder({});
    WSACleanup();
    setenv("XDG_CONFIG_HOME", home.constData(), 1);
}

}  // namespace

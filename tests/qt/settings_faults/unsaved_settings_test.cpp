// The program with a settings store that takes no writes (or that it does
// not read, such as a FIFO in the file's place): it neither starts
// nor quits later for it, runs the whole time with what it wrote (the
// defaults of a first start among them, so its relay listens on 2048), and
// says once per run, naming the file, that the settings cannot be saved.
//
// Each run is a process of its own (the relay has the default port to
// itself, the settings kept in memory start empty), which drops root's
// rights where it has them so that a read-only folder binds it.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "client/connection.h"
#include "platform/sockets.h"
#include "platform/testing.h"
#include "platform/window.h"
#include "server/relay_server.h"
#include "settings/settings_store.h"
#include "support/program_fixture.h"
#include "ui/main_window.h"
#include "ui/resource.h"

using namespace plat;

namespace {

constexpr int DEFAULT_PORT = 2048;
// The store waits for nothing (a start takes some 30 ms, an exit under
// 1 ms); the bound leaves room for a loaded machine and the sanitizers.
const auto STORE_BOUND = std::chrono::seconds(2);

struct UnsavedCase {
    const char* what;
    // Prepares the settings folder below the process's own config home and
    // returns the config home the run uses.
    std::string (*prepare)(const std::string& ownHome);
    const char* server;  // what the server box shows at start
};

std::string Read(const char* name) {
    char text[SETTING_SIZE];
    ReadSetting(name, text);
    return text;
}

std::string Text(HWND window, int id) {
    char buffer[4096];
    GetDlgItemTextA(window, id, buffer, sizeof buffer);
    return buffer;
}

void Command(HWND window, int id) {
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

// A folder that nobody can make, root included; the "%s" in its name must
// show in the box as it stands.
std::string FolderThatCannotBeMade(const std::string&) { return "/proc/self/plaudo %s settings"; }

// A read-only settings folder with a file that holds two of the values.
std::string ReadOnlyFolder(const std::string& ownHome) {
    const QString folder = QString::fromStdString(ownHome) + "/Plaudo";
    QDir().mkpath(folder);
    QFile file(folder + "/PlaudoWin32.ini");
    if (file.open(QIODevice::WriteOnly)) file.write("[Software\\PlaudoWin32]\nServer=127.0.0.1\nAutoConnect=False\n");
    file.close();
    chmod(ownHome.c_str(), 0755);
    chmod(folder.toLocal8Bit().constData(), 0555);
    chmod(file.fileName().toLocal8Bit().constData(), 0444);
    return ownHome;
}

// What stands in the file's place instead of a settings file: a FIFO, a
// device, a file past the store's bound. The store reads none of them and
// never writes over them.
std::string StandIn(const std::string& ownHome, bool (*make)(const std::string& file)) {
    QDir().mkpath(QString::fromStdString(ownHome) + "/Plaudo");
    if (!make(ownHome + "/Plaudo/PlaudoWin32.ini")) ADD_FAILURE() << "cannot make the stand-in in " << ownHome;
    return ownHome;
}
std::string Fifo(const std::string& ownHome) {
    return StandIn(ownHome, [](const std::string& file) { return mkfifo(file.c_str(), 0600) == 0; });
}
std::string LinkToDevZero(const std::string& ownHome) {
    return StandIn(ownHome, [](const std::string& file) { return symlink("/dev/zero", file.c_str()) == 0; });
}
std::string OversizedFile(const std::string& ownHome) {
    return StandIn(ownHome, [](const std::string& file) {
        QFile big(QString::fromStdString(file));
        return big.open(QIODevice::WriteOnly) &&
               big.write("[Software\\PlaudoWin32]\nServer=127.0.0.1\nUnbekannt=" + QByteArray(2 << 20, 'M') + "\n") > 0;
    });
}

// The file's type, link target, inode, size and time stamp, and its bytes
// when it is a regular file.
std::string Identity(const std::string& file) {
    struct stat info;
    if (lstat(file.c_str(), &info) != 0) return "missing";
    char target[256] = "";
    if (S_ISLNK(info.st_mode) && readlink(file.c_str(), target, sizeof target - 1) < 0) return "unreadable link";
    QFile regular(QString::fromStdString(file));
    const QByteArray bytes = S_ISREG(info.st_mode) && regular.open(QIODevice::ReadOnly) ? regular.readAll() : "";
    return std::to_string(info.st_mode) + " " + target + " " + std::to_string(info.st_ino) + " " +
           std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_nsec) + " " + bytes.toStdString();
}

// Starts the program, works with it and quits, in this process, then ends
// the process: exit code 0 when all went as it should, otherwise 1 with
// every shortfall on standard error.
[[noreturn]] void StartWorkAndQuit(const UnsavedCase& c) {
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    const std::string ownHome = std::getenv("XDG_CONFIG_HOME");
    const std::string configHome = c.prepare(ownHome);
    const std::string file = configHome + "/Plaudo/PlaudoWin32.ini";
    const std::string before = Identity(file);
    if (geteuid() == 0) {
        for (const std::string& path : {ownHome, ownHome + "/Plaudo", ownHome + "/Plaudo/PlaudoWin32.ini"})
            if (lchown(path.c_str(), 65534, 65534) != 0 && path == ownHome) check(false, "chown " + path);
        if (setgid(65534) != 0 || setuid(65534) != 0) check(false, "could not leave root");
    }
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);

    BoxRecorder boxes;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::strcpy(userName, "anna");

    auto start = std::chrono::steady_clock::now();
    const HWND window = CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
    const auto started = std::chrono::steady_clock::now() - start;
    check(window != nullptr, "no main window");
    check(started < STORE_BOUND, "the start took " + std::to_string(started / std::chrono::milliseconds(1)) + " ms");
    check(Text(window, IDC_SERVER) == c.server, "server box: " + Text(window, IDC_SERVER));
    check(Text(window, IDC_PORT) == "2048", "port box: " + Text(window, IDC_PORT));
    check(SendDlgItemMessageA(window, IDC_AUTOSEND, BM_GETCHECK, 0, 0) == BST_CHECKED, "AutoSenden not ticked");
    check(ProbeRelayServer().port == DEFAULT_PORT, "relay port " + std::to_string(ProbeRelayServer().port));
    check(Read("Port") == "2048" && Read("ServerPort") == "2048", "the defaults do not read back");

    const std::string warning = std::string("Die Einstellungen k\xF6nnen nicht gespeichert werden:\n\n") + file +
                                "\n\n\xC4nderungen gelten nur, bis Plaudo beendet wird.";
    check(boxes.size() == 1, std::to_string(boxes.size()) + " boxes at start");
    if (!boxes.empty()) {
        check(boxes[0].text == warning, "box text: " + boxes[0].text);
        check(boxes[0].style == MB_ICONWARNING, "box style " + std::to_string(boxes[0].style));
    }

    // The program works: it connects to its own relay and a text comes back.
    Command(window, IDC_CONNECT);
    check(clientSocket != INVALID_SOCKET, "not connected");
    SetDlgItemTextA(window, IDC_INPUT, "geht noch");
    Command(window, IDC_SEND);
    check(test::PumpMessages(5000, [&] { return Text(window, IDC_LOG).find("anna: geht noch") != std::string::npos; }),
          "log: " + Text(window, IDC_LOG));

    // What the exit saves is what the store gives for the rest of the run.
    SetDlgItemTextA(window, IDC_SERVER, "anderswo");
    int quitCode = -1;
    start = std::chrono::steady_clock::now();
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(IDM_QUIT, 0), 0);
    test::PumpMessages(1000, {}, nullptr, nullptr, &quitCode);
    const auto quit = std::chrono::steady_clock::now() - start;
    check(quitCode == 0, "quit code " + std::to_string(quitCode));
    check(quit < STORE_BOUND, "the exit took " + std::to_string(quit / std::chrono::milliseconds(1)) + " ms");
    check(Read("Server") == "anderswo", "Server reads " + Read("Server"));
    check(boxes.size() == 1, std::to_string(boxes.size()) + " boxes in the run");
    check(Identity(file) == before, "the file changed");

    for (const std::string& failure : failures) std::fprintf(stderr, "%s: %s\n", c.what, failure.c_str());
    std::fflush(stderr);
    chmod((ownHome + "/Plaudo").c_str(), 0700);
    QDir(QString::fromStdString(ownHome)).removeRecursively();
    std::_Exit(failures.empty() ? 0 : 1);
}

TEST(UnsavedSettings, StartAndQuitAtOnceKeepWhatTheRunWroteAndWarnOnce) {
    // Each run starts the test program anew (a forked copy would inherit
    // the toolkit's threads).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const UnsavedCase cases[] = {
        {"a settings folder that cannot be made", FolderThatCannotBeMade, "localhost"},
        {"a read-only settings folder", ReadOnlyFolder, "127.0.0.1"},
        {"a FIFO in the file's place", Fifo, "localhost"},
        {"a link to /dev/zero in the file's place", LinkToDevZero, "localhost"},
        {"a file past the bound", OversizedFile, "localhost"},
    };
    for (const UnsavedCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(StartWorkAndQuit(c), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace

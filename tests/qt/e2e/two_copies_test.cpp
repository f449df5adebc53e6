// Two copies of the real program, as separate processes on a virtual X
// display with a window manager, each with its own settings folder: one
// hosts the relay on a free port, the other connects to it. Text typed into
// either shows in both logs in the same order; both quit through the close
// box with exit code 0 and their settings files hold what they saved.
//
// The test starts its own Xvfb and openbox, unless PLAUDO_TEST_DISPLAY asks
// it to use DISPLAY (which then needs a window manager: the copies are
// closed with Alt+F4). A raw socket on the relay sees every text too, as the
// reference order.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/login_name.h"
#include "settings/settings_store.h"
#include "support/free_port.h"
#include "support/relay_client.h"

using namespace plat;

namespace {

inline constexpr int WAIT_MS = 15000;
const QString MAIN_CAPTION = "^Plaudo V1\\.0\\.01$";

std::string Tool(const char* name) { return QStandardPaths::findExecutable(name).toStdString(); }

// The settings store of another copy: the store follows XDG_CONFIG_HOME.
class ConfigHome {
public:
    explicit ConfigHome(const QString& dir) {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) saved = old;
        setenv("XDG_CONFIG_HOME", dir.toLocal8Bit().constData(), 1);
    }
    ~ConfigHome() { setenv("XDG_CONFIG_HOME", saved.c_str(), 1); }

private:
    std::string saved;
};

void WriteSettings(const QString& dir, const std::vector<std::pair<const char*, std::string>>& values) {
    ConfigHome home(dir);
    for (auto& [name, text] : values) WriteSetting(name, text.c_str());
}

std::string StoredIn(const QString& dir, const char* name) {
    ConfigHome home(dir);
    char text[SETTING_SIZE];
    ReadSetting(name, text);
    return text;
}

class TwoCopies : public ::testing::Test {
protected:
    void TearDown() override {
        for (QProcess* p : {copyB.get(), copyA.get(), windowManager.get(), xServer.get()}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    // A display to work on: our own Xvfb with a window manager, or DISPLAY.
    void StartDisplay() {
        if (std::getenv("PLAUDO_TEST_DISPLAY")) {
            display = qEnvironmentVariable("DISPLAY");
            ASSERT_FALSE(display.isEmpty()) << "PLAUDO_TEST_DISPLAY is set but DISPLAY is not";
            return;
        }
        std::string xvfb = Tool("Xvfb");
        ASSERT_FALSE(xvfb.empty()) << "Xvfb is missing: install the Debian package xvfb";
        std::string openbox = Tool("openbox");
        ASSERT_FALSE(openbox.empty()) << "openbox is missing: install the Debian package openbox";

        xServer = std::make_unique<QProcess>();
        // Xvfb writes the number of the display it chose to fd 1 once it
        // accepts connections.
        xServer->start(QString::fromStdString(xvfb),
                       {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
        ASSERT_TRUE(xServer->waitForStarted(WAIT_MS));
        QElapsedTimer timer;
        timer.start();
        QByteArray number;
        while (!number.contains('\n') && timer.elapsed() < WAIT_MS) {
            xServer->waitForReadyRead(200);
            number += xServer->readAllStandardOutput();
            ASSERT_EQ(xServer->state(), QProcess::Running) << xServer->readAllStandardError().toStdString();
        }
        ASSERT_TRUE(number.contains('\n')) << "Xvfb named no display";
        display = ":" + QString::fromLatin1(number.trimmed());

        windowManager = std::make_unique<QProcess>();
        windowManager->setProcessEnvironment(Environment());
        windowManager->start(QString::fromStdString(openbox), {"--sm-disable"});
        ASSERT_TRUE(windowManager->waitForStarted(WAIT_MS));
        // openbox announces itself on the root window once it runs.
        ASSERT_TRUE(WaitFor([&] {
            return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos;
        })) << "the window manager did not start";
    }

    QProcessEnvironment Environment(const QString& configHome = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", display);
        if (!configHome.isEmpty()) env.insert("XDG_CONFIG_HOME", configHome);
        return env;
    }

    struct Result {
        int exitCode;
        std::string out;
    };

    Result Run(const std::string& program, const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QString::fromStdString(program), args);
        if (!p.waitForFinished(WAIT_MS)) {
            p.kill();
            p.waitForFinished();
            return {-1, ""};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString()};
    }

    Result Xdotool(const QStringList& args) { return Run(Tool("xdotool"), args); }

    bool WaitFor(const std::function<bool()>& done, int ms = WAIT_MS) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms) return false;
            QThread::msleep(50);
        }
        return true;
    }

    std::unique_ptr<QProcess> StartCopy(const QString& configHome) {
        auto copy = std::make_unique<QProcess>();
        copy->setProcessEnvironment(Environment(configHome));
        copy->setProcessChannelMode(QProcess::ForwardedChannels);
        copy->start(PLAUDO_BINARY, {});
        EXPECT_TRUE(copy->waitForStarted(WAIT_MS));
        return copy;
    }

    // The visible main window of a copy, moved to x so that the two
    // windows do not overlap.
    QString MainWindowOf(QProcess& copy, int x) {
        QString id;
        WaitFor([&] {
            Result r = Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(copy.processId()), "--name",
                                MAIN_CAPTION});
            id = QString::fromStdString(r.out).trimmed().section('\n', 0, 0);
            return !id.isEmpty();
        });
        if (!id.isEmpty()) Xdotool({"windowmove", "--sync", id, QString::number(x), "0"});
        return id;
    }

    void Activate(const QString& window) {
        ASSERT_EQ(Xdotool({"windowactivate", "--sync", window}).exitCode, 0);
        ASSERT_TRUE(WaitFor([&] { return QString::fromStdString(Xdotool({"getactivewindow"}).out).trimmed() == window; }));
    }

    // Types a line into the window's input box; AutoSenden sends it on Enter.
    void TypeLine(const QString& window, const QString& text) {
        Activate(window);
        ASSERT_EQ(Xdotool({"type", "--delay", "20", text}).exitCode, 0);
        ASSERT_EQ(Xdotool({"key", "Return"}).exitCode, 0);
    }

    // The text of the window's message log, selected with the mouse from
    // its end to its beginning and read from the primary selection. The
    // log's place follows the fixed layout: 5 pixels from the left, 60
    // above the bottom, 85 from the right of the client area.
    std::vector<std::string> LogOf(const QString& window) {
        Activate(window);
        Result geometry = Xdotool({"getwindowgeometry", "--shell", window});
        int width = QString::fromStdString(geometry.out).section("WIDTH=", 1).section('\n', 0, 0).toInt();
        int height = QString::fromStdString(geometry.out).section("HEIGHT=", 1).section('\n', 0, 0).toInt();
        QString id = window;
        Xdotool({"mousemove", "--window", id, QString::number(width - 120), QString::number(height - 70), "mousedown",
                 "1", "mousemove", "--window", id, "1", "1", "mouseup", "1"});
        std::string text = Run(READ_SELECTION_BINARY, {}).out;
        std::vector<std::string> lines;
        for (const QString& line : QString::fromStdString(text).split('\n')) lines.push_back(line.toStdString());
        return lines;
    }

    // The next text the relay sends to the observing socket, "" when none
    // comes in time.
    std::string NextText() { return observer.Read(WAIT_MS).value_or(""); }

    void Quit(std::unique_ptr<QProcess>& copy, const QString& window) {
        Activate(window);
        // Alt+F4: the window manager asks the window to close.
        ASSERT_EQ(Xdotool({"key", "alt+F4"}).exitCode, 0);
        ASSERT_TRUE(copy->waitForFinished(WAIT_MS)) << "the copy did not quit";
        EXPECT_EQ(copy->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy->exitCode(), 0);
    }

    QString display;
    std::unique_ptr<QProcess> xServer, windowManager, copyA, copyB;
    relaytest::RelayClient observer;
};

TEST_F(TwoCopies, ChatEndToEnd) {
    ASSERT_FALSE(Tool("xdotool").empty()) << "xdotool is missing: install the Debian package xdotool";
    StartDisplay();
    if (HasFatalFailure()) return;

    char name[256];
    DWORD nameSize = sizeof name;
    if (!GetUserNameA(name, &nameSize)) name[0] = '\0';
    const std::string user = name;

    int port = FreePort();
    ASSERT_NE(port, 0);
    const std::string portText = std::to_string(port);
    QTemporaryDir homeA, homeB;
    // Pop-up stored as a text that means off: the exit save rewrites it.
    WriteSettings(homeA.path(), {{"Server", "localhost"},
                                 {"Port", portText},
                                 {"AutoSenden", "True"},
                                 {"PopUp!", "off"},
                                 {"ServerPort", portText},
                                 {"ServerAktiv", "True"},
                                 {"AutoConnect", "True"}});
    WriteSettings(homeB.path(), {{"Server", "127.0.0.1"},
                                 {"Port", portText},
                                 {"AutoSenden", "True"},
                                 {"PopUp!", "no"},
                                 {"ServerPort", "1"},
                                 {"ServerAktiv", "False"},
                                 {"AutoConnect", "True"}});

    // Copy A hosts the relay and connects to it before its window shows.
    copyA = StartCopy(homeA.path());
    QString windowA = MainWindowOf(*copyA, 0);
    ASSERT_FALSE(windowA.isEmpty()) << "copy A shows no window";

    ASSERT_TRUE(observer.Connect(port)) << "copy A's relay does not listen";
    const std::string arrival = "Verbindung von 127.0.0.1 erhalten.";
    std::vector<std::string> seen;
    seen.push_back(NextText());
    ASSERT_EQ(seen.back(), arrival);

    copyB = StartCopy(homeB.path());
    QString windowB = MainWindowOf(*copyB, 640);
    ASSERT_FALSE(windowB.isEmpty()) << "copy B shows no window";
    seen.push_back(NextText());
    ASSERT_EQ(seen.back(), arrival) << "copy B did not connect";

    const std::pair<QString*, std::string> lines[] = {
        {&windowA, "Hallo von A"}, {&windowB, "Gruss von B"}, {&windowA, "und noch eine Zeile"}};
    for (auto& [window, text] : lines) {
        TypeLine(*window, QString::fromStdString(text));
        seen.push_back(NextText());
        ASSERT_EQ(seen.back(), user + ": " + text);
    }

    // A saw its own arrival before the observer's; B joined after it.
    std::vector<std::string> expectedA = {arrival};
    expectedA.insert(expectedA.end(), seen.begin(), seen.end());
    std::vector<std::string> expectedB(seen.begin() + 1, seen.end());
    EXPECT_EQ(LogOf(windowA), expectedA);
    EXPECT_EQ(LogOf(windowB), expectedB);

    Quit(copyB, windowB);
    EXPECT_EQ(NextText(), "Verbindung von 127.0.0.1 geschlossen.");
    Quit(copyA, windowA);

    // What each copy saved at its exit, and what it left as it was.
    const char* names[] = {"Server", "Port", "AutoSenden", "PopUp!", "ServerPort", "ServerAktiv", "AutoConnect"};
    const std::vector<std::string> savedA = {"localhost", portText, "True", "False", portText, "True", "True"};
    const std::vector<std::string> savedB = {"127.0.0.1", portText, "True", "False", "1", "False", "True"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(StoredIn(homeA.path(), names[i]), savedA[i]) << "A " << names[i];
        EXPECT_EQ(StoredIn(homeB.path(), names[i]), savedB[i]) << "B " << names[i];
    }
}

}  // namespace

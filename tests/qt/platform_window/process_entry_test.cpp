// The program started where no display is available.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// The built program is started as a process of its own and judged from outside, by its exit code,
// its output, the settings file it leaves and, for the signals, a TCP client of its relay. The
// tests are skipped when there is no program to start. The environment decides the case: without
// the display variables no window can open, with the offscreen platform it runs unseen, and
// XDG_CONFIG_HOME points the settings to a temporary directory.
TEST(ProcessEntry, WithoutADisplayItSaysHowToRunAndEndsWithOne) {
    if (!QFileInfo::exists(PLAUDO_PROGRAM_PATH)) GTEST_SKIP() << "the program is not built";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(PLAUDO_PROGRAM_PATH, {"--ignored", "-platform", "xcb"});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains("graphical display")) << said.toStdString();
    EXPECT_TRUE(said.contains("xvfb-run -a plaudo"));
    EXPECT_TRUE(said.contains("QT_QPA_PLATFORM=offscreen"));
    // Exactly one line feed: the whole hint is a single line.
    EXPECT_EQ(said.count('\n'), 1);
}

// --help and --version are answered on standard output and start nothing:
// no window, no settings, no relay; with a display or without.
TEST(ProcessEntry, HelpAndVersionAnswerAndStartNothing) {
    if (!QFileInfo::exists(PLAUDO_PROGRAM_PATH)) GTEST_SKIP() << "the program is not built";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const struct {
        const char* argument;
        const char* said;  // how the answer starts
    } cases[] = {{"--help", "Usage: plaudo\n"}, {"--version", "plaudo " PLAUDO_VERSION "\n"}};
    for (const auto& c : cases) {
        for (bool display : {true, false}) {
            SCOPED_TRACE(std::string(c.argument) + (display ? " with a display" : " without one"));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // All three are removed in both cases, so the display of the machine running the test
            // has no influence; the offscreen platform is then added where a display is wanted.
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
            if (display) environment.insert("QT_QPA_PLATFORM", "offscreen");
            environment.insert("XDG_CONFIG_HOME", home.path());
            QProcess program;
            program.setProcessEnvironment(environment);
            program.start(PLAUDO_PROGRAM_PATH, {"--ignored", c.argument});
            const bool ended = program.waitForFinished(10000);
            // Ended by force before the assertion leaves the test, so that a program which did
            // start does not run on.
            if (!ended) program.kill();
            ASSERT_TRUE(ended) << "the program started";
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0);
            const std::string said = program.readAllStandardOutput().toStdString();
            // rfind with position 0 can match only at the start, so this asks whether the output
            // begins with the expected text.
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(program.readAllStandardError().toStdString(), "");
            EXPECT_FALSE(QFileInfo::exists(home.path() + "/Plaudo")) << "settings were written";
        }
    }
}

namespace {

// Port and address are stored in network byte order. Port 0 lets bind choose a free port.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A loopback port that nobody listens on; 0 when none is found.
int FreePort() {
    // Binding to port 0 makes the system pick a port, and getsockname tells which one. The probe
    // is closed again so that the program can bind the port itself.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    const bool found = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    ::close(probe);
    return found ? ntohs(address.sin_port) : 0;
}

// A plain client of a relay on 127.0.0.1, with a receive time-out.
struct RelayClient {
    // -1 means no socket; the destructor closes only what Connect left open.
    int socket = -1;
    ~RelayClient() {
        if (socket >= 0) ::close(socket);
    }
    bool Connect(int port, int ms) {
        // The relay needs time to start, so a refused connection is tried again every 50 ms: with
        // ms at 10000 that is up to 200 attempts. Each attempt takes a new socket, as one whose
        // connect failed cannot be relied on for another.
        for (int waited = 0; waited < ms; waited += 50) {
            socket = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = Loopback(port);
            if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                timeval limit{5, 0};
                ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                return true;
            }
            ::close(socket);
            socket = -1;
            ::usleep(50000);
        }
        return false;
    }
    // The next text; "<end>" when the relay has closed, "<none>" when
    // nothing comes in time.
    std::string Next() {
        std::string text;
        // Texts end with a zero byte. Reading byte by byte stops exactly there and leaves the next
        // text in the socket for the next call. An incomplete text is dropped when the relay
        // closes or the time is up.
        for (char c;;) {
            const ssize_t n = ::recv(socket, &c, 1, 0);
            if (n == 0) return "<end>";
            if (n < 0) return "<none>";
            if (c == '\0') return text;
            text += c;
        }
    }
};

}  // namespace

// SIGTERM (the end of a desktop session), SIGINT and SIGHUP end the
// program as Beenden does: its settings are saved, its relay's clients are
// told that it stops, and the exit code is 0.
TEST(ProcessEntry, TheSignalsThatEndAProcessQuitAsBeendenDoes) {
    if (!QFileInfo::exists(PLAUDO_PROGRAM_PATH)) GTEST_SKIP() << "the program is not built";
    // Each signal gets its own directory, port and process, so nothing saved by one round can
    // satisfy the next.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const int port = FreePort();
        ASSERT_NE(port, 0);
        const QString file = home.path() + "/Plaudo/PlaudoWin32.ini";
        ASSERT_TRUE(QDir().mkpath(home.path() + "/Plaudo"));
        QFile settings(file);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        // The relay is to listen on the port just found, which the client below connects to; the
        // server name is looked for again in the file saved at the end.
        settings.write("[Software\\PlaudoWin32]\nServer=relay.example\nPort=4711\nAutoSenden=True\nPopUp!=False\n"
                       "ServerPort=" + QByteArray::number(port) + "\nServerAktiv=True\nAutoConnect=False\n");
        settings.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", home.path());
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(PLAUDO_PROGRAM_PATH, {});
        ASSERT_TRUE(program.waitForStarted(5000));
        RelayClient client;
        ASSERT_TRUE(client.Connect(port, 10000)) << "the relay does not listen";
        // Once the greeting has been read, the relay has accepted this client, so the signal
        // cannot come before there is somebody to tell.
        EXPECT_EQ(client.Next().rfind("Verbindung von ", 0), 0u);

        // What the quit saves is written anew.
        ASSERT_TRUE(QFile::remove(file));
        // Sent with kill directly, because QProcess itself offers only SIGTERM and SIGKILL.
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        // The farewell must come before the connection closes; a process that simply died would
        // give "<end>" at once.
        EXPECT_EQ(client.Next(), "Server wird beendet.");
        EXPECT_EQ(client.Next(), "<end>");
        const bool ended = program.waitForFinished(10000);
        if (!ended) program.kill();
        ASSERT_TRUE(ended);
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the settings were not saved";
        // The program has read this name from the file that was then removed, so finding it here
        // shows that the quit wrote the settings and that they were the loaded ones.
        EXPECT_TRUE(saved.readAll().contains("Server=relay.example\n"));
    }
}

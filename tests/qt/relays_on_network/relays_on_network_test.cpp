// Finding relays between two hosts: this test program runs inside side a
// of a pair of network namespaces (tests/support/netns_pair.sh), each side
// with its own system bus and avahi-daemon, joined by a veth pair and by
// nothing else. Side b runs the console relay, avahi-browse and
// avahi-publish; side a the real main window with the search dialog and the
// program's own relay thread.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/relay_thread.h"
#include "client/connection.h"
#include "client_fixture.h"
#include "relay_dialog.h"
#include "server/relay_server.h"
#include "ui/resource.h"

using namespace plat;

namespace {

constexpr int WAIT_MS = 15000;
constexpr WORD RELAY_PORT = 2048;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A program inside side b, stopped with SIGTERM (and killed if it lingers)
// when the test is done with it; its standard output is kept when asked
// for. Started with fork and exec: the sanitizers follow a fork, but not
// the shared-memory start that the toolkit's process class uses, which
// makes ThreadSanitizer end the process when another thread starts one
// meanwhile.
class OnSideB {
public:
    explicit OnSideB(const std::vector<std::string>& command, bool keepOutput = false) {
        std::vector<std::string> line{Env("PLAUDO_NETNS_RUN_B")};
        line.insert(line.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& word : line) argv.push_back(word.data());
        argv.push_back(nullptr);
        int out[2] = {-1, -1};
        if (keepOutput && pipe2(out, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
        pid_ = fork();
        if (pid_ == 0) {
            if (out[1] >= 0) dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        EXPECT_GT(pid_, 0) << "cannot start " << command[0];
        if (out[1] >= 0) close(out[1]);
        output_ = out[0];
    }
    ~OnSideB() {
        Stop();
        if (output_ >= 0) close(output_);
    }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!Reaped(5000)) {
            kill(pid_, SIGKILL);
            Reaped(5000);
        }
        pid_ = -1;
    }
    // Everything it writes until it ends (within ms).
    std::string Output(int ms) {
        std::string text;
        QElapsedTimer clock;
        clock.start();
        char buffer[4096];
        while (output_ >= 0 && clock.elapsed() < ms) {
            pollfd wait{output_, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    bool Reaped(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
            usleep(10000);
        }
        return false;
    }

    pid_t pid_ = -1;
    int output_ = -1;
};

// A relay as avahi-browse on side b resolves it.
struct Seen {
    std::string name;  // UTF-8
    std::string address;
    int port;
    std::string txt;
};

// avahi-browse's parsable form writes the bytes of a name other than
// letters and digits as \DDD (decimal).
std::string Unescaped(const QByteArray& field) {
    std::string out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(static_cast<unsigned char>(field[i + 1]))) {
            out += static_cast<char>(field.mid(i + 1, 3).toInt());
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<Seen> BrowseOnSideB() {
    OnSideB browse({"avahi-browse", "--parsable", "--resolve", "--terminate", "_plaudo._tcp"}, true);
    std::vector<Seen> seen;
    for (const QByteArray& line : QByteArray::fromStdString(browse.Output(WAIT_MS)).split('\n')) {
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() < 10 || fields[0] != "=" || fields[2] != "IPv4") continue;
        seen.push_back({Unescaped(fields[3]), fields[7].toStdString(), fields[8].toInt(), fields[9].toStdString()});
    }
    return seen;
}

bool SideBSees(const std::string& name, const std::string& address, int port, std::string* txt = nullptr) {
    for (const Seen& s : BrowseOnSideB())
        if (s.name == name && s.address == address && s.port == port) {
            if (txt) *txt = s.txt;
            return true;
        }
    return false;
}

std::string Entry(const std::string& name, const std::string& address, int port, bool thisMachine = false) {
    return name + " (" + address + ":" + std::to_string(port) + ")" + (thisMachine ? " (dieser Rechner)" : "");
}

class RelaysOnTheNetwork : public ClientTest, public relay_test::RelayDialog {
protected:
    void SetUp() override {
        if (!Env("PLAUDO_NETNS_SKIPPED").empty()) GTEST_SKIP() << Env("PLAUDO_NETNS_SKIPPED");
        if (Env("PLAUDO_NETNS_SIDE") != "a") GTEST_SKIP() << "runs only inside side a of tests/support/netns_pair.sh";
        ClientTest::SetUp();
        OpenWindow(true);
        hostA = Env("PLAUDO_NETNS_HOST_A");
        hostB = Env("PLAUDO_NETNS_HOST_B");
        addressA = Env("PLAUDO_NETNS_ADDRESS_A");
        addressB = Env("PLAUDO_NETNS_ADDRESS_B");
    }
    void TearDown() override {
        if (IsSkipped()) return;
        StopRelayServer();
        ClientTest::TearDown();
    }

    void Run(const std::function<void()>& steps) { RelayDialog::Run(window, steps); }
    // Serves the dialog until done(), within WAIT_MS; how long it took.
    qint64 ServeUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(test::PumpMessages(WAIT_MS, done));
        return clock.elapsed();
    }
    static bool WaitFor(const std::function<bool()>& done) { return test::PumpMessages(WAIT_MS, done); }

    std::string hostA, hostB, addressA, addressB;
};

// The console relay that side b starts while the dialog is open here is
// listed with its address and port; Enter connects to it, and its arrival
// notice names this side's address. When it stops, it leaves the list.
TEST_F(RelaysOnTheNetwork, ARelayOfTheOtherHostIsListedAndReachedAndGoesWhenItStops) {
    const std::string entry = Entry(hostB, addressB, RELAY_PORT);
    std::unique_ptr<OnSideB> relay;
    qint64 listedAfter = 0;
    Run([&] {
        relay = std::make_unique<OnSideB>(std::vector<std::string>{RELAY_BINARY, "--port", std::to_string(RELAY_PORT)});
        listedAfter = ServeUntil([&] { return Lists(entry); });
        EXPECT_EQ(Listed(), std::vector<std::string>{entry});
        test::PressKey(List(), VK_RETURN);
        test::PumpMessages(50);
    });
    std::printf("[ measured ] listed %lld ms after the relay started\n", static_cast<long long>(listedAfter));
    EXPECT_EQ(Text(IDC_SERVER), addressB);
    EXPECT_EQ(Text(IDC_PORT), std::to_string(RELAY_PORT));
    ASSERT_NE(clientSocket, INVALID_SOCKET);
    const std::string arrival = "Verbindung von " + addressA + " erhalten.";
    EXPECT_TRUE(Pump(WAIT_MS, [&] { return Text(IDC_LOG).find(arrival) != std::string::npos; })) << Text(IDC_LOG);
    DisconnectAfterSending();

    qint64 goneAfter = 0;
    Run([&] {
        listedAfter = ServeUntil([&] { return Lists(entry); });
        relay->Stop();
        goneAfter = ServeUntil([&] { return !Lists(entry); });
    });
    std::printf("[ measured ] listed %lld ms after the dialog opened; gone %lld ms after the relay stopped\n",
                static_cast<long long>(listedAfter), static_cast<long long>(goneAfter));
}

// avahi-browse on side b sees the program's own relay thread, announced
// under this host's name with its TXT record, until it stops; the dialog
// here lists it as this machine's. A service that avahi-publish announces
// on side b is listed, its name as plain text in the code page.
TEST_F(RelaysOnTheNetwork, StandardToolsSeeThisRelayAndItsDialogSeesTheirs) {
    StartRelayServer(RELAY_PORT);
    std::string txt;
    ASSERT_TRUE(WaitFor([&] { return SideBSees(hostA, addressA, RELAY_PORT, &txt); }));
    EXPECT_EQ(txt, "\"txtvers=1\"");

    struct Published {
        const char* name;  // UTF-8, as avahi-publish takes it
        int port;
        std::string listed;  // the Windows-1252 entry
    };
    const Published published[] = {
        {"Anna's <b>Kiste</b> & &Co", 4321, Entry("Anna's <b>Kiste</b> & &Co", addressB, 4321)},
        {"Zeile\neins\tzwei", 4322, Entry("Zeile?eins?zwei", addressB, 4322)},
        {"K\xC3\xBC" "che \xC5\x81\xC3\xB3" "d\xC5\xBA \xE2\x82\xAC", 4323, Entry("K\xFC" "che ?\xF3" "d? \x80", addressB, 4323)},
    };
    std::vector<std::unique_ptr<OnSideB>> publishers;
    for (const Published& p : published)
        publishers.push_back(std::make_unique<OnSideB>(
            std::vector<std::string>{"avahi-publish", "-s", p.name, "_plaudo._tcp", std::to_string(p.port)}));

    Run([&] {
        ServeUntil([&] {
            for (const Published& p : published)
                if (!Lists(p.listed)) return false;
            return Lists(Entry(hostA, addressA, RELAY_PORT, true));
        });
        EXPECT_EQ(Listed().size(), 4u) << ::testing::PrintToString(Listed());
    });

    StopRelayServer();
    EXPECT_TRUE(WaitFor([&] { return !SideBSees(hostA, addressA, RELAY_PORT); })) << "no goodbye";
}

// The console relay's name, a second relay of the same machine under the
// same name (it adds its port), and the relays that are not announced: one
// told so, one on loopback only.
TEST_F(RelaysOnTheNetwork, TheConsoleRelayIsListedUnderItsNameOrNotAtAll) {
    const std::string name = "Kiste K\xC3\xBC" "che";  // UTF-8, as a terminal gives it
    const std::string listed = "Kiste K\xFC" "che";
    OnSideB first({RELAY_BINARY, "--port", "2048", "--name", name});
    OnSideB silent({RELAY_BINARY, "--port", "2050", "--no-announce"});
    OnSideB loopback({RELAY_BINARY, "--port", "2051", "--bind", "127.0.0.1"});
    ASSERT_TRUE(WaitFor([&] { return SideBSees(name, addressB, 2048); }));
    OnSideB second({RELAY_BINARY, "--port", "2049", "--name=" + name});
    Run([&] {
        ServeUntil([&] { return Lists(Entry(listed + ":2049", addressB, 2049)); });
        EXPECT_EQ(Listed(), (std::vector<std::string>{Entry(listed, addressB, 2048),
                                                      Entry(listed + ":2049", addressB, 2049)}));
    });
}

// The Avahi daemons stop and start again: the relay of side b is listed
// again once its daemon is back, and the dialog here says that it cannot
// search while its own daemon is gone and lists again once it is back.
TEST_F(RelaysOnTheNetwork, RelaysAndTheSearchComeBackWithTheirDaemon) {
    const std::string entry = Entry("Wieder da", addressB, RELAY_PORT);
    OnSideB relay({RELAY_BINARY, "--port", std::to_string(RELAY_PORT), "--name", "Wieder da"});
    const auto daemonOf = [](const char* side) {
        return static_cast<pid_t>(std::atoi(Env(("PLAUDO_NETNS_AVAHI_PID_" + std::string(side)).c_str()).c_str()));
    };
    std::unique_ptr<OnSideB> daemonB, daemonA;
    Run([&] {
        ServeUntil([&] { return Lists(entry); });
        ASSERT_EQ(kill(daemonOf("B"), SIGTERM), 0);
        ServeUntil([&] { return !Lists(entry); });
        daemonB = std::make_unique<OnSideB>(std::vector<std::string>{Env("PLAUDO_NETNS_START_AVAHI_B")});
        ServeUntil([&] { return Lists(entry); });

        ASSERT_EQ(kill(daemonOf("A"), SIGTERM), 0);
        ServeUntil([&] { return Status().find("nicht m\xF6glich") != std::string::npos; });
        EXPECT_TRUE(Listed().empty());
        daemonA = std::make_unique<OnSideB>(std::vector<std::string>{Env("PLAUDO_NETNS_START_AVAHI_A")});
        ServeUntil([&] { return Lists(entry); });
        EXPECT_EQ(Status(), "1 Server gefunden.");
    });
}

// Side b floods the network with more relays than the list holds, some
// with odd names: the list never holds more than its bound, and the dialog
// keeps taking keys while they come in.
TEST_F(RelaysOnTheNetwork, AFloodOfRelaysKeepsTheListBoundedAndTheDialogAnswering) {
    const int offered = MAX_FOUND_RELAYS + 64;
    const QString folder = QString::fromStdString(Env("PLAUDO_NETNS_SERVICES_B"));
    for (int i = 0; i < offered; ++i) {
        QFile file(folder + QString("/flood%1.service").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("<?xml version=\"1.0\" standalone='no'?>\n"
                           "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                           "<service-group><name>Flut &lt;i&gt;%1&lt;/i&gt; &amp; mehr</name>\n"
                           "<service><type>_plaudo._tcp</type><port>%2</port></service></service-group>\n")
                       .arg(i, 3, 10, QChar('0'))
                       .arg(10000 + i)
                       .toUtf8());
    }
    const pid_t avahiB = static_cast<pid_t>(std::atoi(Env("PLAUDO_NETNS_AVAHI_PID_B").c_str()));
    ASSERT_GT(avahiB, 0);

    std::size_t most = 0;
    int movedWhileFlooded = 0;
    qint64 longestGap = 0;
    bool closed = false;
    Run([&] {
        ASSERT_EQ(kill(avahiB, SIGHUP), 0);  // the daemon reads its services anew
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        ServeUntil([&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - last);
            last = now;
            const std::vector<std::string> listed = Listed();
            most = std::max(most, listed.size());
            if (!listed.empty() && listed.size() < static_cast<std::size_t>(MAX_FOUND_RELAYS)) {
                const LRESULT before = Selected();
                test::PressKey(List(), before + 1 < static_cast<LRESULT>(listed.size()) ? VK_DOWN : VK_HOME);
                test::PumpMessages(5);
                movedWhileFlooded += Selected() != before;
            }
            return listed.size() == static_cast<std::size_t>(MAX_FOUND_RELAYS);
        });
        for (const std::string& listed : Listed())
            EXPECT_EQ(listed.rfind("Flut <i>", 0), 0u) << listed;
        EXPECT_NE(Listed()[0].find("</i> & mehr (" + addressB + ":10"), std::string::npos) << Listed()[0];
        test::PressKey(List(), VK_ESCAPE);
        test::PumpMessages(200);
        closed = !IsOpen();
    });
    std::printf("[ measured ] longest wait between two serves while flooded: %lld ms\n",
                static_cast<long long>(longestGap));
    EXPECT_EQ(most, static_cast<std::size_t>(MAX_FOUND_RELAYS));
    EXPECT_GT(movedWhileFlooded, 0) << "the list took no key while relays came in";
    EXPECT_TRUE(closed) << "Esc did not close the dialog";
}

}  // namespace

// plaudo-relay: the relay server as a console program, for a machine that
// hosts it without anybody at a desktop. The same relay loop as the chat
// program's relay thread runs on the main thread, on one or more listening
// addresses, with an admission check from its settings (relay_options.cpp);
// its reports go to standard error (console_reports.cpp). SIGINT and
// SIGTERM (Ctrl+C and closing the console on Windows) stop it in order:
// every client is told "Server wird beendet." and the program ends with 0.
// SIGHUP (Ctrl+Break on Windows) reads the configuration files again;
// without any it stops the relay as SIGINT does.
//
// Exit codes: 0 after a stop asked for, 1 when the relay could not start or
// ended on a failure, 2 for a bad command line or configuration file.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "relay/console_reports.h"
#include "relay/relay_options.h"
#include "server/relay_announcement.h"
#include "server/relay_events.h"
#include "server/relay_server.h"

using namespace plat;

namespace {

constexpr int EXIT_STOPPED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The system ends the process as soon as the handler of a closing console
// (or of SIGTERM) returns; the handler waits this long for the relay's stop
// sequence and the end of main to come first.
constexpr DWORD CLOSE_WAIT_MS = 10000;

// How long the end of main waits for the last lines to reach standard
// error; one that nobody reads does not hold the program up for longer.
constexpr DWORD FLUSH_WAIT_MS = 1000;

const char* const HELP =
    "Usage: plaudo-relay [--config FILE]... [--optional-config FILE]...\n"
    "                    [--port N] [--bind ADDRESS]... [--allow NETWORK]...\n"
    "                    [--max-per-address N] [--max-clients N] [--verbose]\n"
    "                    [--name NAME | --no-announce]\n"
    "       plaudo-relay --help | --version\n"
    "\n"
    "The Plaudo relay server without a window: it sends every text a client\n"
    "sends to all connected clients (at most 63), the sender included.\n"
    "\n"
    "  --port N          the port to listen on (default 2048); the low 16 bits of\n"
    "                    N's leading number, as the chat program reads ServerPort;\n"
    "                    0 lets the system pick a free port\n"
    "  --bind ADDRESS    listen on this IPv4 address, e.g. 127.0.0.1 for a relay\n"
    "                    only this machine reaches; once per address, at most 16\n"
    "                    (default: every interface); all share the 63 clients\n"
    "  --allow NETWORK   take connections from this network only, e.g.\n"
    "                    192.168.1.0/24, or one address; once per network (default:\n"
    "                    from everywhere); others are closed without a word\n"
    "  --max-per-address N  at most N connections (1 to 63) from one address; the\n"
    "                    next one is refused as when the relay is full\n"
    "  --max-clients N   at most N clients (1 to 63, default 63)\n"
    "  --verbose         also report every notice sent to the clients (arrivals,\n"
    "                    leaves, failed connections, the stop)\n"
    "  --name NAME       the name chat programs list the relay under (default: the\n"
    "                    machine's name); NAME:PORT when another relay has it\n"
    "  --no-announce     do not announce the relay on the local network (by default\n"
    "                    it is announced with multicast DNS while it listens, for\n"
    "                    chat programs to find; never on a loopback address)\n"
    "  --config FILE     read options from FILE first: one a line, the same words\n"
    "                    without the dashes (\"allow 192.168.1.0/24\"), # comments;\n"
    "                    the command line's addresses and networks are added to\n"
    "                    the file's, its other options replace the file's; a\n"
    "                    second FILE adds to the first in the same way\n"
    "  --optional-config FILE  as --config, but a FILE that does not exist is\n"
    "                    skipped, at the start and on SIGHUP\n"
    "  --help            show this text\n"
    "  --version         show the program's version\n"
    "\n"
    "Reports go to standard error, one line each: \"Info: listening on ADDRESS:PORT\"\n"
    "for each address, \"Error: ...\" for every failure (the same one again within\n"
    "a minute is counted in a \"Repeated: ...\" line), \"Refused: ADDRESS (REASON)\"\n"
    "for every connection turned away (not allowed, too many from this address,\n"
    "full), \"Notice: ...\" with --verbose. In the journal each line starts with\n"
    "its priority (<3>, <4> for refusals, <6>). Lines that standard error does not\n"
    "take in time are dropped and counted; the relay never waits for them.\n"
    "SIGTERM or SIGINT tells every client \"Server wird beendet.\" and ends it.\n"
    "SIGHUP (Ctrl+Break on Windows) reads the FILEs again: networks and limits\n"
    "apply to new connections; a bad file keeps the settings as they were;\n"
    "without a FILE it stops the relay as SIGINT does.\n"
    "Chat traffic is not encrypted: reach a relay from outside the local network\n"
    "through a VPN or an SSH tunnel, never through a port open to the internet.\n"
    "Exit codes: 0 stopped, 1 could not start or failed, 2 bad command line or file.\n";

std::atomic<bool> stopAsked{false};

// Set before the relay starts; the configuration files' names, and the
// command line's settings that every reading of the files adds to.
CommandLine commandLine;
// The listening addresses the relay started with; they do not change.
std::vector<sockaddr_in> listening;

// The settings new connections are admitted by; a reading of the file on
// the console handler's thread replaces them.
std::mutex settingsMutex;
RelaySettings current;

void Usage(const std::string& problem) {
    std::fprintf(stderr, "plaudo-relay: %s\nTry 'plaudo-relay --help'.\n", problem.c_str());
}

// The settings of the files and the command line; empty, or what is
// wrong. said, when given, tells which files were read.
std::string ReadSettings(RelaySettings& settings, std::string* said = nullptr) {
    SettingsLayer files;
    std::string read, absent;
    for (const ConfigFile& file : commandLine.configFiles) {
        bool missing;
        if (std::string problem = ReadConfigFile(file, files, &missing); !problem.empty()) return problem;
        if (missing)
            absent += "; " + file.path + " is not there";
        else
            read += (read.empty() ? "" : " and ") + file.path;
    }
    settings = CombineSettings(files, commandLine.settings);
    if (settings.binds.size() > static_cast<std::size_t>(MAX_LISTENERS))
        return "at most 16 addresses to bind, not " + std::to_string(settings.binds.size());
    if (said) *said = (read.empty() ? "read the settings again" : "read " + read + " again") + absent;
    return "";
}

bool SameAddresses(const std::vector<sockaddr_in>& a, const std::vector<sockaddr_in>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].sin_addr.s_addr != b[i].sin_addr.s_addr || a[i].sin_port != b[i].sin_port) return false;
    return true;
}

// The configuration files once more: new connections are admitted by what
// they say now. A file that cannot be read or has a bad line changes
// nothing.
void ReadSettingsAgain() {
    RelaySettings settings;
    std::string said;
    if (std::string problem = ReadSettings(settings, &said); !problem.empty()) {
        ReportConsoleError((problem + "; the settings stay as they were").c_str());
        return;
    }
    const bool moved = !SameAddresses(ListenAddresses(settings), listening);
    {
        std::lock_guard lock(settingsMutex);
        current = settings;
    }
    ShowNotices(settings.verbose);
    if (moved) said += "; the addresses and the port to listen on change only at the next start";
    ReportInfo(said.c_str());
}

// The relay's admission check: the settings decide, each refusal is
// reported once.
Admission AdmitConnection(const sockaddr_in& peer, int fromPeer, int clientCount) {
    const char* reason = nullptr;
    Admission admission;
    {
        std::lock_guard lock(settingsMutex);
        admission = Decide(current, ntohl(peer.sin_addr.s_addr), fromPeer, clientCount, &reason);
    }
    if (admission != Admission::Admit) ReportRefusal(peer, reason);
    return admission;
}

// Asks the relay to stop: its next pass runs the stop sequence, after
// which main ends the process. A request that finds the relay already
// ended (by a failure) changes nothing. stopAsked is set before the
// request, so main, which reads it once the relay has stopped, sees it.
// A break with configuration files reads them again instead.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_BREAK_EVENT && !commandLine.configFiles.empty()) {
        ReadSettingsAgain();
        return TRUE;
    }
    if (serverState.load() == ServerState::Running) {
        stopAsked.store(true);
        ServerState running = ServerState::Running;
        serverState.compare_exchange_strong(running, ServerState::StopRequested);
    }
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) Sleep(CLOSE_WAIT_MS);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string problem = ParseCommandLine(argc, argv, commandLine); !problem.empty()) {
        Usage(problem);
        return EXIT_USAGE;
    }
    if (commandLine.help) {
        std::fputs(HELP, stdout);
        return EXIT_STOPPED;
    }
    if (commandLine.version) {
        std::printf("plaudo-relay %s\n", PLAUDO_VERSION);
        return EXIT_STOPPED;
    }
    if (std::string problem = ReadSettings(current); !problem.empty()) {
        std::fprintf(stderr, "plaudo-relay: %s\n", problem.c_str());
        return EXIT_USAGE;
    }
    listening = ListenAddresses(current);

    StartReports();
    WSADATA data;
    if (plat::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        ReportRelayError("FEHLER: WS2_32.DLL konnte nicht gestartet werden!");
        FlushReports(FLUSH_WAIT_MS);
        return EXIT_FAILED;
    }
    ShowNotices(current.verbose);
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        ReportRelayError("the stop signals cannot be caught");
        WSACleanup();
        FlushReports(FLUSH_WAIT_MS);
        return EXIT_FAILED;
    }
    // Announced under the name and as the start's settings say; reading the
    // file again changes neither.
    char name[RELAY_NAME_SIZE * 4];
    ProgramTextFromSystem(current.name.c_str(), name, sizeof name);
    SetRelayAnnouncement(current.announce, name);
    const RelayConfig config{listening.data(), static_cast<int>(listening.size()), AdmitConnection};
    const DWORD result = RunRelayServer(config, nullptr);
    WSACleanup();
    FlushReports(FLUSH_WAIT_MS);
    // A relay that stopped without being asked to (a failed accept) has
    // failed: a service manager is to see that and may start it again.
    return result == 0 && stopAsked.load() ? EXIT_STOPPED : EXIT_FAILED;
}

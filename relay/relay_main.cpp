// plaudo-relay: the relay server as a console program, for a machine that
// hosts it without anybody at a desktop. The same relay loop as the chat
// program's relay thread runs on the main thread; its reports go to
// standard error (console_reports.cpp). SIGINT and SIGTERM (Ctrl+C and
// closing the console on Windows) stop it in order: every client is told
// "Server wird beendet." and the program ends with 0.
//
// Exit codes: 0 after a stop asked for, 1 when the relay could not start or
// ended on a failure, 2 for a bad command line.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/sockets.h"
#include "platform/threads.h"
#include "protocol/wire.h"
#include "relay/console_reports.h"
#include "server/relay_events.h"
#include "server/relay_server.h"
#include "settings/setting_names.h"

using namespace plat;

namespace {

constexpr int EXIT_STOPPED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The system ends the process as soon as the handler of a closing console
// (or of SIGTERM) returns; the handler waits this long for the relay's stop
// sequence and the end of main to come first.
constexpr DWORD CLOSE_WAIT_MS = 10000;

const char* const HELP =
    "Usage: plaudo-relay [--port N] [--bind ADDRESS] [--verbose]\n"
    "       plaudo-relay --help | --version\n"
    "\n"
    "The Plaudo relay server without a window: it sends every text a client\n"
    "sends to all connected clients (at most 63), the sender included.\n"
    "\n"
    "  --port N          the port to listen on (default 2048); the low 16 bits of\n"
    "                    N's leading number, as the chat program reads ServerPort;\n"
    "                    0 lets the system pick a free port\n"
    "  --bind ADDRESS    listen on this IPv4 address only, e.g. 127.0.0.1 for a\n"
    "                    relay only this machine reaches (default: every interface)\n"
    "  --verbose         also report every notice sent to the clients (arrivals,\n"
    "                    leaves, failed connections, the stop)\n"
    "  --help            show this text\n"
    "  --version         show the program's version\n"
    "\n"
    "Reports go to standard error, one line each: \"Info: listening on ADDRESS:PORT\"\n"
    "once it listens, \"Error: ...\" for every failure, \"Notice: ...\" with --verbose.\n"
    "SIGTERM or SIGINT tells every client \"Server wird beendet.\" and ends it.\n"
    "Exit codes: 0 stopped, 1 could not start or failed, 2 bad command line.\n";

struct Options {
    sockaddr_in where;
    bool verbose;
    bool help;
    bool version;
};

std::atomic<bool> stopAsked{false};

// Says what is wrong with the command line: problem, then the argument
// concerned in quotes.
void Usage(const char* problem, const char* argument) {
    std::fprintf(stderr, "plaudo-relay: %s '%s'\nTry 'plaudo-relay --help'.\n", problem, argument);
}

// A dotted IPv4 address of four decimal numbers from 0 to 255, without
// leading zeros, into its four bytes, the leftmost first.
bool ParseAddress(const char* text, unsigned char bytes[4]) {
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return false;
        unsigned value = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) value = value * 10 + static_cast<unsigned>(*p - '0');
        if (digits > 3 || value > 255) return false;
        bytes[i] = static_cast<unsigned char>(value);
    }
    return *p == '\0';
}

// The port as "ServerPort" names it: "70000" listens on 4464, a text
// without digits on a port the system picks.
void SetPort(sockaddr_in& where, const char* text) { where.sin_port = htons(PortNumber(text)); }

// The value of an option given as "--name VALUE" or "--name=VALUE"; null
// when the argument is not that option. *missing is set when the option
// is there without its value.
const char* OptionValue(const char* name, int argc, char** argv, int& i, bool* missing) {
    const std::size_t length = std::strlen(name);
    const char* argument = argv[i];
    if (std::strncmp(argument, name, length) != 0) return nullptr;
    if (argument[length] == '=') return argument + length + 1;
    if (argument[length] != '\0') return nullptr;
    if (i + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    return argv[++i];
}

// false after a bad command line (said on standard error).
bool ParseOptions(int argc, char** argv, Options& options) {
    std::memset(&options, 0, sizeof options);
    options.where.sin_family = AF_INET;  // INADDR_ANY: every local interface
    SetPort(options.where, DEFAULT_PORT_TEXT);
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        bool missing = false;
        if (const char* port = OptionValue("--port", argc, argv, i, &missing)) {
            SetPort(options.where, port);
        } else if (const char* address = OptionValue("--bind", argc, argv, i, &missing)) {
            unsigned char bytes[4];
            if (!ParseAddress(address, bytes)) {
                Usage("--bind needs an IPv4 address such as 127.0.0.1, not", address);
                return false;
            }
            std::memcpy(&options.where.sin_addr, bytes, sizeof bytes);
        } else if (missing) {
            Usage("missing value for", argument);
            return false;
        } else if (std::strcmp(argument, "--verbose") == 0) {
            options.verbose = true;
        } else if (std::strcmp(argument, "--help") == 0) {
            options.help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            options.version = true;
        } else if (argument[0] == '-') {
            Usage("unknown option", argument);
            return false;
        } else {
            Usage("unexpected argument", argument);
            return false;
        }
    }
    return true;
}

// Asks the relay to stop: its next pass runs the stop sequence, after
// which main ends the process. A request that finds the relay already
// ended (by a failure) changes nothing. stopAsked is set before the
// request, so main, which reads it once the relay has stopped, sees it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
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
    Options options;
    if (!ParseOptions(argc, argv, options)) return EXIT_USAGE;
    if (options.help) {
        std::fputs(HELP, stdout);
        return EXIT_STOPPED;
    }
    if (options.version) {
        std::printf("plaudo-relay %s\n", PLAUDO_VERSION);
        return EXIT_STOPPED;
    }

    WSADATA data;
    if (plat::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        ReportRelayError("FEHLER: WS2_32.DLL konnte nicht gestartet werden!");
        return EXIT_FAILED;
    }
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        ReportRelayError("the stop signals cannot be caught");
        WSACleanup();
        return EXIT_FAILED;
    }
    ShowNotices(options.verbose);
    const DWORD result = RunRelayServer(options.where, nullptr);
    WSACleanup();
    // A relay that stopped without being asked to (a failed accept) has
    // failed: a service manager is to see that and may start it again.
    return result == 0 && stopAsked.load() ? EXIT_STOPPED : EXIT_FAILED;
}

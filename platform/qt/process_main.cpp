// Process entry on Linux: answers --help and --version, checks for a
// display, starts the toolkit, takes the signals that end a process as a
// close, and runs the program's WinMain.
#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/entry.h"
#include "platform/qt/window_internal.h"
#include "platform/types.h"
#include "platform/window.h"

namespace {

const char* const HELP =
    "Usage: plaudo\n"
    "       plaudo --help | --version\n"
    "\n"
    "Plaudo, a chat program for the local network: every copy is a client of a\n"
    "relay server, and any copy can host the relay in the background. It opens\n"
    "its window and reads its settings from\n"
    "$XDG_CONFIG_HOME/Plaudo/PlaudoWin32.ini (~/.config/Plaudo/... by default).\n"
    "\n"
    "  --help       show this text\n"
    "  --version    show the program's version\n"
    "\n"
    "Any other argument is ignored. See plaudo(1).\n";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// SIGTERM (a desktop session that logs out), SIGINT and SIGHUP end the
// program as its close box does: the signal handler only writes to a pipe,
// and the UI thread, woken by it, asks the main window to close, which
// saves the settings and stops the relay in order.
int signalPipe[2] = {-1, -1};
const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnEndingSignal(int) {
    const int saved = errno;
    const char note = 1;
    const ssize_t written = ::write(signalPipe[1], &note, 1);  // a full pipe has a note already
    (void)written;
    errno = saved;
}

void CatchEndingSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals then end it as before
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndingSignals) ::sigaction(signal, &action, nullptr);
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char notes[64];
        while (::read(signalPipe[0], notes, sizeof notes) > 0) {
        }
        plat::qt::CloseForTheSystem();
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The two questions about the program itself are answered without
    // starting it; the rest of the command line is not read.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(HELP, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("plaudo %s\n", PLAUDO_VERSION);
            return 0;
        }
    }
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
        std::fputs("Plaudo needs a graphical display; without one, start it as `xvfb-run -a plaudo` "
                   "or with QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 1;
    }
    // The toolkit gets no command line either.
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    QApplication application(toolkitArgc, toolkitArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Names the installed desktop entry, which gives the window its icon on
    // desktops that look the program up by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.plaudo.Plaudo"));
    CatchEndingSignals();

    char commandLine[] = "";
    int code = WinMain(nullptr, nullptr, commandLine, plat::SW_SHOW);

    // The relay thread may still be inside a socket call or waiting for a
    // box: end without running destructors under its feet.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Process entry on Linux: answers --help and --version, checks for a
// display, starts the toolkit and runs the program's WinMain.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/entry.h"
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

    char commandLine[] = "";
    int code = WinMain(nullptr, nullptr, commandLine, plat::SW_SHOW);

    // The relay thread may still be inside a socket call or waiting for a
    // box: end without running destructors under its feet.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// Process entry on Linux: checks for a display, starts the toolkit and runs
// the program's WinMain.
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "platform/entry.h"
#include "platform/types.h"
#include "platform/window.h"

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

int main(int, char** argv) {
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM")) {
        std::fputs("Plaudo needs a graphical display; without one, start it as `xvfb-run -a plaudo` "
                   "or with QT_QPA_PLATFORM=offscreen.\n",
                   stderr);
        return 1;
    }
    // The program reads no command line: the toolkit gets none either.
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

// The yardstick for start-up: a bare Qt Widgets window, built like the
// program (same compiler flags, same Qt), that reports the time from process
// start to its first size notification and ends (see startup_probe.h).
// Built a second time with BARE_WINDOW_WITH_TEXT: the same window with one
// line of text in it, which makes Qt load its fonts before the window shows.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "startup_probe.h"

namespace {

struct BareWindow : QWidget {
    void resizeEvent(QResizeEvent*) override { ReportStartup(); }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle("Plaudo");
    window.resize(420, 330);
#ifdef BARE_WINDOW_WITH_TEXT
    QLabel text("Verbindung von 127.0.0.1 erhalten.", &window);
    text.adjustSize();
#endif
    window.show();
    return app.exec();
}

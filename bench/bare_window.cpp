// The yardstick for start-up: a bare Qt Widgets window, built like the
// program (same compiler flags, same Qt), that reports the time from process
// start to its first size notification and ends (see startup_probe.h).
#include <QApplication>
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
    window.show();
    return app.exec();
}

// The start of a test process: the toolkit on the offscreen platform (unless
// a real display is asked for) and a settings folder of the process's own.
#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

#include <cstdlib>

#include "platform/testing.h"

namespace plat::test {

int StartTestProcess(int argc, char** argv, const std::function<int()>& run) {
    if (!std::getenv("PLAUDO_TEST_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir configHome;
    if (!std::getenv("PLAUDO_TEST_KEEP_CONFIG")) setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    return run();
}

}  // namespace plat::test

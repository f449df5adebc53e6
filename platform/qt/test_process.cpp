// The start of a test process: the toolkit on the offscreen platform (unless
// a real display is asked for), a settings folder of the process's own, and
// no way to the machine's system bus: a relay that a test starts is not
// announced on the machine's network (the Avahi daemon is reached over that
// bus). Tests of finding relays name the bus of their own network
// namespace in PLAUDO_TEST_SYSTEM_BUS.
#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>

#include <cstdlib>

#include "platform/testing.h"

namespace plat::test {

int StartTestProcess(int argc, char** argv, const std::function<int()>& run) {
    if (!std::getenv("PLAUDO_TEST_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* bus = std::getenv("PLAUDO_TEST_SYSTEM_BUS");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus && *bus ? bus : "unix:path=/nonexistent/plaudo-tests-reach-no-system-bus", 1);
    QTemporaryDir configHome;
    if (!std::getenv("PLAUDO_TEST_KEEP_CONFIG")) setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    return run();
}

}  // namespace plat::test

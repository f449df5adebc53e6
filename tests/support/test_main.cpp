// Test entry: starts the toolkit (offscreen unless PLAUDO_TEST_DISPLAY asks
// for the real display) with a private settings folder per test process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

    if (!std::getenv("PLAUDO_TEST_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir configHome;
    if (!std::getenv("PLAUDO_TEST_KEEP_CONFIG")) setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// The program started where no display is available.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

// Launches the built program as a child without the display variables, lets it end by itself and
// then checks its exit status and what it wrote to standard error.
TEST(ProcessEntry, WithoutADisplayItSaysHowToRunAndEndsWithOne) {
    if (!QFileInfo::exists(PLAUDO_PROGRAM_PATH)) GTEST_SKIP() << "the program is not built";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An inherited QT_QPA_PLATFORM such as offscreen would let Qt start without a display, so it
    // goes too.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(PLAUDO_PROGRAM_PATH, {"--ignored", "-platform", "xcb"});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains("graphical display")) << said.toStdString();
    EXPECT_TRUE(said.contains("xvfb-run -a plaudo"));
    EXPECT_TRUE(said.contains("QT_QPA_PLATFORM=offscreen"));
    // Exactly one newline: the whole advice is a single line with no further message around it.
    EXPECT_EQ(said.count('\n'), 1);
}

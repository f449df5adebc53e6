// The program started where no display is available.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <string>

TEST(ProcessEntry, WithoutADisplayItSaysHowToRunAndEndsWithOne) {
    if (!QFileInfo::exists(PLAUDO_PROGRAM_PATH)) GTEST_SKIP() << "the program is not built";
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
    EXPECT_EQ(said.count('\n'), 1);
}

// --help and --version are answered on standard output and start nothing:
// no window, no settings, no relay; with a display or without.
TEST(ProcessEntry, HelpAndVersionAnswerAndStartNothing) {
    if (!QFileInfo::exists(PLAUDO_PROGRAM_PATH)) GTEST_SKIP() << "the program is not built";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const struct {
        const char* argument;
        const char* said;  // how the answer starts
    } cases[] = {{"--help", "Usage: plaudo\n"}, {"--version", "plaudo " PLAUDO_VERSION "\n"}};
    for (const auto& c : cases) {
        for (bool display : {true, false}) {
            SCOPED_TRACE(std::string(c.argument) + (display ? " with a display" : " without one"));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
            if (display) environment.insert("QT_QPA_PLATFORM", "offscreen");
            environment.insert("XDG_CONFIG_HOME", home.path());
            QProcess program;
            program.setProcessEnvironment(environment);
            program.start(PLAUDO_PROGRAM_PATH, {"--ignored", c.argument});
            const bool ended = program.waitForFinished(10000);
            if (!ended) program.kill();
            ASSERT_TRUE(ended) << "the program started";
            EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(program.exitCode(), 0);
            const std::string said = program.readAllStandardOutput().toStdString();
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(program.readAllStandardError().toStdString(), "");
            EXPECT_FALSE(QFileInfo::exists(home.path() + "/Plaudo")) << "settings were written";
        }
    }
}

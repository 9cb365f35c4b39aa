/*
 * Checks when the program runs without a window. Two tests start it through RunZorvik in a
 * temporary ProgramStation and judge it by exit code, error output, loaded libraries and files.
 * The one between them calls ParseCommandLine and ShowsWindow inside the test process, so it
 * changes this process's environment and puts it back at the end.
 */
#include "ProgramStation.h"
#include "app/Windowless.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using zorvik::test::LoaderTrace;
using zorvik::test::ProgramRun;
using zorvik::test::ProgramStation;
using zorvik::test::RunZorvik;
using zorvik::test::Write;

struct WindowlessRun {
    QStringList arguments;
    int exitCode;
};

} // namespace

// GO, RECEIVE and every tool command run with no DISPLAY and no
// QT_QPA_PLATFORM: no platform plugin is loaded, so no QApplication is made.
TEST(Windowless, SessionsAndToolCommandsRunWithoutAPlatformPlugin)
{
    const WindowlessRun runs[] = {
        {{QStringLiteral("GO")}, 75}, // the test station's servers refuse
        {{QStringLiteral("RECEIVE")}, 0},  {{QStringLiteral("--status")}, 0}, {{QStringLiteral("--check-config")}, 0},
        {{QStringLiteral("--keygen")}, 0},
    };
    for (const WindowlessRun &expected : runs) {
        SCOPED_TRACE(expected.arguments.join(QLatin1Char(' ')).toStdString());
        // A new station for each run keeps files left by one command from changing the result of
        // the next.
        ProgramStation station;
        station.files().exports({zorvik::test::Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))});
        Write(station.path(QStringLiteral("exp/gate.out")), "SB ALL @ WW < A\r\nt\r\n/EX\r\n");
        LoaderTrace trace;
        const ProgramRun run = RunZorvik(station.dir.path(), expected.arguments, trace.environment());
        EXPECT_EQ(run.exitCode, expected.exitCode) << run.err.toStdString();
        const QByteArray loaded = trace.text();
        // Guards the check that follows: an empty trace has no /platforms/ in it either, so
        // without proof that Qt was loaded that check would pass for nothing.
        ASSERT_TRUE(loaded.contains("libQt6Core.so")) << "the loader's trace is there";
        EXPECT_FALSE(loaded.contains("/platforms/")) << "a platform plugin was loaded";
        EXPECT_FALSE(run.err.contains("QStandardPaths: XDG_RUNTIME_DIR")) << run.err.toStdString();
    }
}

TEST(Windowless, OnlyADisplayShowsTheWindow)
{
    const auto line = [](const QStringList &arguments) { return zorvik::ParseCommandLine(arguments); };
    // Kept in the same order as names below, because the restore loop pairs the two arrays by
    // index.
    const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("QT_QPA_PLATFORM");
    EXPECT_FALSE(zorvik::ShowsWindow(line({})));
    EXPECT_FALSE(zorvik::ShowsWindow(line({QStringLiteral("GO")})));
    qputenv("DISPLAY", ":0");
    EXPECT_TRUE(zorvik::ShowsWindow(line({})));
    EXPECT_TRUE(zorvik::ShowsWindow(line({QStringLiteral("GO")})));
    EXPECT_FALSE(zorvik::ShowsWindow(line({QStringLiteral("--daemon")}))) << "the daemon never has a window";
    EXPECT_FALSE(zorvik::ShowsWindow(line({QStringLiteral("--status")})));
    EXPECT_FALSE(zorvik::ShowsWindow(line({QStringLiteral("--set-password")})));
    // DISPLAY is still :0 here, so the answer turns to false through the platform name alone.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    EXPECT_FALSE(zorvik::ShowsWindow(line({QStringLiteral("GO")}))) << "offscreen draws nowhere";
    const char *names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (int i = 0; i < 3; ++i) {
        // A null value means the variable was not set, so it is removed again; setting it to an
        // empty text would leave later tests in this process a different environment.
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

TEST(Windowless, WithoutADisplayASessionNeedsExactlyOneWordAndTouchesNothing)
{
    ProgramStation station;
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("GO"), QStringLiteral("SEND")});
    EXPECT_EQ(run.exitCode, 64);
    EXPECT_TRUE(run.err.contains("exactly one session word")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(station.path(QStringLiteral("zorvik.log")))) << "no start-up ran";
}

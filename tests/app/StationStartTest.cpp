// Which folder becomes a station is asked where it matters, the station can
// be switched from the window, and a second start hands over to the running
// window.
#include "ProgramStation.h"
#include "WindowFixture.h"
#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/StationChoice.h"
#include "app/WindowHandOver.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

using namespace zorvik;
using test::AnswerNextBox;
using test::WindowFixture;
using test::WindowlessEnvironment;

TEST(StationChoice, TheHomeFolderAndAFolderWithOtherFilesAreAskedAbout)
{
    QTemporaryDir empty;
    EXPECT_FALSE(AskBeforeMakingStation(empty.path()));
    QTemporaryDir other;
    QFile(other.filePath(QStringLiteral("thesis.odt"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(AskBeforeMakingStation(other.path()));
    QFile(other.filePath(QStringLiteral("zorvik.cfg"))).open(QIODevice::WriteOnly);
    EXPECT_FALSE(AskBeforeMakingStation(other.path())) << "a station already";
    EXPECT_TRUE(AskBeforeMakingStation(QDir::homePath()));
    EXPECT_TRUE(DefaultStationDir().endsWith(QStringLiteral("/zorvik/station")));
}

// A folder with other files: the window asks first; "Use my default station"
// makes the default station and works there; nothing is made in the folder.
TEST(StationChoice, StartingInAFolderWithOtherFilesAsksAndCanUseTheDefaultStation)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // Under Qt's test mode of QStandardPaths the data folder is its own: the station is wherever that says.
    const QString station = DefaultStationDir();
    QDir(station).removeRecursively();
    {
        WindowFixture w;
        w.write(QStringLiteral("thesis.odt"), "mine");
        QString asked;
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, &asked] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            asked = box->text();
            timer->stop();
            timer->deleteLater();
            for (QAbstractButton *button : box->buttons())
                if (button->text().contains(QStringLiteral("default station")))
                    button->click();
        });
        timer->start(10);
        w.form->FormCreate();
        EXPECT_TRUE(asked.contains(QDir::toNativeSeparators(w.dir.path()))) << asked.toStdString();
        EXPECT_FALSE(w.form->exitRequested());
        EXPECT_EQ(w.form->station().AppDir, station);
        EXPECT_TRUE(QFileInfo(station + QStringLiteral("/mes")).isDir());
        EXPECT_FALSE(QFileInfo::exists(w.path(QStringLiteral("mes")))) << "the folder stays as it was";
        EXPECT_EQ(w.form->windowTitle(), StationTitle(station));
    }
    QDir(station).removeRecursively();
    qunsetenv("XDG_DATA_HOME");
}

// Info -> Open station…: the window works in the chosen station from then
// on, under that station's lock; the first station's lock is free again.
TEST(StationChoice, OpenStationSwitchesToAnotherStation)
{
    WindowFixture w;
    InstanceLock running; // as the program holds its first station
    ASSERT_TRUE(running.acquire(w.dir.path(), QStringLiteral("window")));
    w.form->FormCreate();
    QTemporaryDir other;
    test::SettingsFiles(other.path()).main(test::ServersAt(QStringLiteral("other.example.org"), QString()));
    EXPECT_TRUE(w.form->openStation(other.path()));
    EXPECT_EQ(w.form->station().AppDir, other.path());
    EXPECT_EQ(w.form->station().SmtpHost, QStringLiteral("other.example.org"));
    EXPECT_EQ(w.form->windowTitle(), StationTitle(other.path()));
    InstanceLock probe;
    EXPECT_FALSE(probe.acquire(other.path(), QStringLiteral("window"))) << "the window holds the new station";
    InstanceLock first;
    EXPECT_TRUE(first.acquire(w.dir.path(), QStringLiteral("window"))) << "the old station is free";
}

// A second start of the window in the station brings the running window to
// the front and ends with status 2.
TEST(HandOver, ASecondStartBringsTheRunningWindowToTheFront)
{
    WindowFixture w;
    w.form->FormCreate();
    w.form->showMinimized();
    InstanceLock lock; // as the running program holds it
    ASSERT_TRUE(lock.acquire(w.dir.path(), QStringLiteral("window")));

    QProcess second;
    QProcessEnvironment env = WindowlessEnvironment();
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(w.dir.path());
    QEventLoop loop;
    QObject::connect(&second, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    second.start(QStringLiteral(ZORVIK_BINARY), {});
    loop.exec(); // the running window answers in this loop
    ASSERT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), ExitRefused);
    const QByteArray err = second.readAllStandardError();
    EXPECT_TRUE(err.contains("brought to the front")) << err.toStdString();
    EXPECT_FALSE(w.form->windowState() & Qt::WindowMinimized);
}

// The hand-over's socket has an abstract name: a window that is killed
// leaves no socket file behind, and a second window could listen on the
// name only once the first is gone.
TEST(HandOver, TheSocketLeavesNoFile)
{
    QTemporaryDir station;
    const QString name = WindowHandOver::socketName(station.path());
    {
        WindowHandOver first;
        ASSERT_TRUE(first.listen(station.path()));
        EXPECT_FALSE(QFileInfo::exists(QDir(QDir::tempPath()).filePath(name)));
        WindowHandOver second;
        EXPECT_FALSE(second.listen(station.path())) << "one listener per station";
    }
    WindowHandOver after;
    EXPECT_TRUE(after.listen(station.path()));
    EXPECT_FALSE(QFileInfo::exists(QDir(QDir::tempPath()).filePath(name)));
}

// Beside a daemon, a second start without a display says so on standard
// error and ends with status 2.
TEST(HandOver, BesideADaemonWithoutADisplayTheRefusalGoesToStandardError)
{
    QTemporaryDir dir;
    InstanceLock lock;
    ASSERT_TRUE(lock.acquire(dir.path(), QStringLiteral("daemon")));
    const test::ProgramRun run = test::RunZorvik(dir.path(), {});
    EXPECT_EQ(run.exitCode, ExitRefused);
    EXPECT_TRUE(run.err.contains("daemon")) << run.err.toStdString();
}

// The desktop entry's --default-station names the user's own station and
// makes it on the first start.
TEST(StationChoice, TheDefaultStationOptionMakesTheUsersOwnStation)
{
    const CommandLine line = ParseCommandLine({QStringLiteral("--default-station")});
    EXPECT_TRUE(line.error.isEmpty());
    EXPECT_EQ(line.command, Command::Window);
    EXPECT_EQ(line.stationDir, DefaultStationDir());
    EXPECT_TRUE(line.makeStationDir);

    QTemporaryDir data;
    QTemporaryDir elsewhere;
    const test::ProgramRun run =
        test::RunZorvik(elsewhere.path(), {QStringLiteral("--default-station"), QStringLiteral("--status")},
                        {QStringLiteral("XDG_DATA_HOME=") + data.path()});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString station = data.path() + QStringLiteral("/zorvik/station");
    EXPECT_TRUE(QFileInfo(station).isDir());
    EXPECT_TRUE(run.out.startsWith(("Station " + station + ": ").toLocal8Bit())) << run.out.toStdString();
}

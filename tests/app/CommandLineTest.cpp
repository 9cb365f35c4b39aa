#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs the real program in a station directory, as cron would: no display.
struct ProgramRun {
    int exitCode = -1;
    QByteArray err;
};

ProgramRun RunZorvik(const QString &station, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(station);
    process.start(QStringLiteral(ZORVIK_BINARY), arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct Station {
    QTemporaryDir dir;
    Station()
    {
        QDir(dir.path()).mkpath(QStringLiteral("exp"));
        QDir(dir.path()).mkpath(QStringLiteral("in"));
        Write(dir.filePath(QStringLiteral("zorvik.cfg")),
              "127.0.0.1\r\n1\r\n127.0.0.1\r\n1\r\nu\r\nn\r\na@b.c\r\n" + dir.filePath(QStringLiteral("exp")).toLatin1() +
                  "\r\n" + dir.filePath(QStringLiteral("in")).toLatin1() + "\r\n\r\n");
        Write(dir.filePath(QStringLiteral("extra.cfg")), "1\r\n500\r\n");
    }
};

} // namespace

TEST(CommandLine, ASessionInAnEmptyStationEndsWithStatusZeroAndDone)
{
    Station station;
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("GO")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList backups = QDir(station.dir.filePath(QStringLiteral("backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(backups.size(), 1);
    QFile log(station.dir.filePath(QStringLiteral("backup/") + backups.first() + QStringLiteral("/session.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("\r\n--------- D O N E -----------\r\n"));
}

TEST(CommandLine, ARefusedSessionEndsNonZero)
{
    Station station;
    Write(station.dir.filePath(QStringLiteral("in/mail.in")), "SP X < Y\r\n/EX\r\n");
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("GO")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(QFile::exists(station.dir.filePath(QStringLiteral("in/mail.in"))));
}

TEST(CommandLine, InvalidDirectorySettingEndsWithItsMessage)
{
    Station station;
    Write(station.dir.filePath(QStringLiteral("zorvik.cfg")), "h\r\n25\r\np\r\n110\r\nu\r\nn\r\ne\r\n/srv/exp\r\nD:\\\r\n\r\n");
    const ProgramRun run = RunZorvik(station.dir.path(), {QStringLiteral("send")});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.err.contains("ERROR: Invalid FBB mailin-DIR")) << run.err.toStdString();
}

TEST(CommandLine, WithoutDisplayOrSessionWordItSaysWhatItNeeds)
{
    Station station;
    const ProgramRun run = RunZorvik(station.dir.path(), {});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.err.contains("no display")) << run.err.toStdString();
}

#include "ProgramStation.h"
#include "app/Journal.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

using namespace zorvik;

namespace {

using zorvik::test::ProgramRun;
using zorvik::test::RunZorvik;
using zorvik::test::Write;

// A station for the daemon, whose fixed times and intervals a test sets.
struct DaemonStation : zorvik::test::ProgramStation {
    // AutoDIAL on, the given connection type and time choice, slot 1 at the time.
    void autoDial(int connection, int time, const QString &slot = {})
    {
        QByteArray cfg =
            "0\r\n" + QByteArray::number(connection) + "\r\n" + QByteArray::number(time) + "\r\nZORVIK\r\n";
        cfg += slot.isEmpty() ? QByteArray("0\r\n  :  \r\n") : "1\r\n" + slot.toLatin1() + "\r\n";
        for (int n = 1; n < 8; ++n)
            cfg += "0\r\n  :  \r\n";
        Write(path(QStringLiteral("autodial.cfg")), cfg);
    }
};

// The real program as systemd would start it: no display, no terminal.
class Daemon {
public:
    explicit Daemon(const QString &station, const QStringList &extraEnvironment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM"})
            env.remove(QString::fromLatin1(name));
        for (const QString &pair : extraEnvironment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(station);
        process_.start(QStringLiteral(ZORVIK_BINARY), {QStringLiteral("--daemon")});
    }
    ~Daemon()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    qint64 pid() const { return process_.processId(); }
    // Waits until standard output holds the text.
    bool waitFor(const QByteArray &text, int milliseconds = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!out_.contains(text) && timer.elapsed() < milliseconds) {
            process_.waitForReadyRead(100);
            out_ += process_.readAllStandardOutput();
            if (process_.state() == QProcess::NotRunning) {
                out_ += process_.readAllStandardOutput();
                break;
            }
        }
        return out_.contains(text);
    }
    void signal(int number) { ::kill(pid_t(process_.processId()), number); }
    // The exit status, or -1 for a crash or no end in time.
    int finish(int milliseconds = 30000)
    {
        if (!process_.waitForFinished(milliseconds))
            return -1;
        out_ += process_.readAllStandardOutput();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    const QByteArray &out() const { return out_; }
    QByteArray err() { return process_.readAllStandardError(); }

private:
    QProcess process_;
    QByteArray out_;
};

QStringList LockFiles(const QString &root)
{
    QStringList found;
    QDirIterator it(root, {QStringLiteral("*.lck")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace

TEST(Daemon, AFixedTimeSlotStartsASessionWithoutDisplayAndSigtermEndsWithZero)
{
    DaemonStation station;
    // The next minute; with too little of this one left, the one after.
    QDateTime slot = QDateTime::currentDateTime().addSecs(60);
    if (QTime::currentTime().second() >= 57)
        slot = slot.addSecs(60);
    station.autoDial(1, 7, slot.toString(QStringLiteral("HH:mm")));
    Daemon daemon(station.dir.path());
    ASSERT_TRUE(daemon.waitFor("AutoDIAL plan: fixed times " + slot.toString(QStringLiteral("HH:mm")).toLatin1() +
                               " (permanent link)"))
        << daemon.out().toStdString() << daemon.err().toStdString();
    ASSERT_TRUE(daemon.waitFor("--------- D O N E -----------", 130000)) << daemon.out().toStdString();
    EXPECT_TRUE(daemon.out().contains(" - GO! --------------")) << daemon.out().toStdString();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0) << daemon.err().toStdString();
    EXPECT_TRUE(daemon.out().contains("SIGTERM: ZORVIK daemon stopping.")) << daemon.out().toStdString();
    QFile log(station.path(QStringLiteral("zorvik.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("\r\n--------- D O N E -----------\r\n")) << "the same log lines as the window";
}

TEST(Daemon, SigtermDuringASessionLetsItEndSafelyWithNoLockLeft)
{
    DaemonStation station;
    station.autoDial(1, 0);
    Write(station.path(QStringLiteral("export.cfg")), "1\r\ngate.out\r\nx@y.z\r\n0\r\n");
    Write(station.path(QStringLiteral("exp/gate.out")), "SP X @ Y < Z $1_Z\r\nTitle\r\nBody\r\n/EX\r\n");
    // The session waits in before.bat with the export file locked.
    Write(station.path(QStringLiteral("before.bat")), "touch started\nsleep 2\n");
    Daemon daemon(station.dir.path());
    ASSERT_TRUE(daemon.waitFor("ZORVIK daemon started")) << daemon.err().toStdString();
    daemon.signal(SIGUSR1);
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(station.path(QStringLiteral("started"))) && wait.elapsed() < 20000)
        daemon.waitFor("never", 50);
    ASSERT_TRUE(QFile::exists(station.path(QStringLiteral("started")))) << daemon.out().toStdString();
    EXPECT_TRUE(QFile::exists(station.path(QStringLiteral("exp/gate.lck"))));
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0) << daemon.err().toStdString();
    EXPECT_TRUE(daemon.out().contains("aborted by user")) << daemon.out().toStdString();
    EXPECT_TRUE(daemon.out().contains("UnLOCKing FBB Exportfiles...")) << daemon.out().toStdString();
    EXPECT_TRUE(daemon.out().contains("--------- D O N E -----------")) << daemon.out().toStdString();
    EXPECT_EQ(LockFiles(station.dir.path()), QStringList{});
    EXPECT_TRUE(QFile::exists(station.path(QStringLiteral("exp/gate.out")))) << "nothing was sent, nothing is lost";
    EXPECT_FALSE(daemon.out().contains("ZIPDLL version")) << "no stage after the stop ran";
}

// The daemon and the session it runs on SIGUSR1 make no QApplication: with no
// DISPLAY and no QT_QPA_PLATFORM no Qt platform plugin is ever loaded.
TEST(Daemon, RunsItsSessionWithoutAPlatformPlugin)
{
    DaemonStation station;
    station.autoDial(1, 0);
    zorvik::test::LoaderTrace trace;
    Daemon daemon(station.dir.path(), trace.environment());
    ASSERT_TRUE(daemon.waitFor("ZORVIK daemon started")) << daemon.err().toStdString();
    daemon.signal(SIGUSR1);
    ASSERT_TRUE(daemon.waitFor("--------- D O N E -----------")) << daemon.out().toStdString();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0) << daemon.err().toStdString();
    const QByteArray loaded = trace.text();
    ASSERT_TRUE(loaded.contains("libQt6Core.so")) << "the loader's trace is there";
    EXPECT_FALSE(loaded.contains("/platforms/")) << "a platform plugin was loaded";
}

TEST(Daemon, SighupReadsAChangedAutodialCfgAgainAndLogsItToTheJournal)
{
    DaemonStation station;
    station.autoDial(1, 0);
    Daemon daemon(station.dir.path(), {QStringLiteral("JOURNAL_STREAM=8:1234")});
    ASSERT_TRUE(daemon.waitFor("<6>AutoDIAL plan: a session every 10 minutes\n")) << daemon.out().toStdString();
    station.autoDial(1, 3);
    daemon.signal(SIGHUP);
    ASSERT_TRUE(daemon.waitFor("<6>AutoDIAL plan: a session every 30 minutes\n")) << daemon.out().toStdString();
    EXPECT_TRUE(daemon.out().contains("<6>SIGHUP: settings files read again.\n")) << daemon.out().toStdString();
    // A broken file is reported and the plan stays as it was.
    Write(station.path(QStringLiteral("autodial.cfg")), "0\r\nx\r\n");
    daemon.signal(SIGHUP);
    ASSERT_TRUE(daemon.waitFor("<3>ERROR: SIGHUP: the settings files could not be read again: "))
        << daemon.out().toStdString();
    EXPECT_TRUE(daemon.out().contains("autodial.cfg")) << daemon.out().toStdString();
    daemon.signal(SIGINT);
    EXPECT_EQ(daemon.finish(), 0);
    EXPECT_TRUE(daemon.out().contains("<6>SIGINT: ZORVIK daemon stopping.\n")) << daemon.out().toStdString();
}

TEST(Daemon, ASecondZorvikIsRefusedWithStatus2WhileTheDaemonRuns)
{
    DaemonStation station;
    Daemon daemon(station.dir.path());
    ASSERT_TRUE(daemon.waitFor("ZORVIK daemon started")) << daemon.err().toStdString();
    const QByteArray pid = QByteArray::number(daemon.pid());
    for (const QStringList &arguments : {QStringList{QStringLiteral("--daemon")}, QStringList{QStringLiteral("GO")},
                                         QStringList{QStringLiteral("--set-password")}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun run = RunZorvik(station.dir.path(), arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains("another ZORVIK (PID " + pid + ", daemon)")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("kill -USR1 " + pid)) << run.err.toStdString();
    }
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--help")}).exitCode, 0);
    EXPECT_FALSE(QFile::exists(
        station.path(QStringLiteral("backup/")).append(QDate::currentDate().toString(QStringLiteral("MM-dd-01")))))
        << "the refused GO ran no session";
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0);
}

TEST(Journal, PrioritiesFollowTheWordsOfTheLogText)
{
    struct Case {
        const char *text;
        int priority;
    };
    const Case cases[] = {
        {"Reading AutoDial Config", JournalInfo},
        {"WARNING: An unimported MAIL.IN file exists. Exiting...", JournalWarning},
        {"WARNING: Dialup Retry failed...", JournalWarning},
        {"ERROR: DESTINATION DIR NOT ACCESSIBLE!", JournalError},
        {"SMTP Exception Error!", JournalError},
        {"SMTP Connection Failed", JournalError},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PriorityOf(QString::fromLatin1(c.text)), c.priority) << c.text;
    EXPECT_EQ(JournalLines(QStringLiteral("a\nb"), JournalError, true), QByteArray("<3>a\n<3>b\n"));
    EXPECT_EQ(JournalLines(QStringLiteral("a"), JournalInfo, false), QByteArray("a\n"));
}

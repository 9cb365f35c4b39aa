/*
 * Runs the built program as a child process in daemon mode, on a station directory made for the
 * test, and checks its output, its exit status and its answers to signals. A test writes settings
 * through station.files(), constructs a Daemon, waits with waitFor() for a log line that proves
 * the wanted state, sends a signal and lets finish() collect the status and the last output. That
 * order matters: settings have to be on disk before the start or a SIGHUP, and a signal sent
 * before the program has set up its handlers would meet the system's default action. The
 * DaemonState and Journal tests at the end start no process and call the functions directly with
 * tables of cases.
 */
#include "ProgramStation.h"
#include "app/DaemonState.h"
#include "app/Journal.h"
#include "support/QtPrinters.h"
#include "support/TestStation.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station for the daemon; a test writes its autodial.cfg.
using DaemonStation = zorvik::test::ProgramStation;

// Given as an environment entry: the daemon's standard output is the journal.
constexpr char JournalOnStdout[] = "JOURNAL_STREAM=stdout";

// The real program as systemd would start it: no display, no terminal.
class Daemon {
public:
    explicit Daemon(const QString &station, const QStringList &extraEnvironment = {})
    {
        QProcessEnvironment env = WindowlessEnvironment();
        // An inherited value would describe the stream of whoever started the test run, not the
        // pipe QProcess makes here.
        env.remove(QStringLiteral("JOURNAL_STREAM"));
        bool journal = false;
        // The JournalOnStdout entry is only a switch and never reaches the environment as written.
        // Other entries are split at the first '=', so "ZORVIK_TIME_LIMITS=answer=soon" sets
        // ZORVIK_TIME_LIMITS to "answer=soon".
        for (const QString &pair : extraEnvironment) {
            if (pair == QLatin1String(JournalOnStdout))
                journal = true;
            else
                env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        }
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(station);
        // The pipe exists only once the process is started, so its device and inode have to be
        // looked up from inside. Within $(...) stat's own standard output is another pipe, but $$
        // is still the outer shell's PID, so /proc/$$/fd/1 names the stream the daemon will
        // inherit. The argument after the script becomes $0, the path of the binary.
        if (journal) {
            // As systemd sets it: the device and inode of the stream standard
            // output is; the shell makes way for the daemon with the same PID.
            process_.start(QStringLiteral("/bin/sh"),
                           {QStringLiteral("-c"),
                            QStringLiteral("JOURNAL_STREAM=$(stat -L -c %d:%i /proc/$$/fd/1); export JOURNAL_STREAM; "
                                           "exec \"$0\" --daemon"),
                            QStringLiteral(ZORVIK_BINARY)});
        } else {
            process_.start(QStringLiteral(ZORVIK_BINARY), {QStringLiteral("--daemon")});
        }
    }
    // A failed ASSERT leaves the test early with the daemon still running, so it is killed and
    // waited for here. Tests declare the station before the Daemon, so the process is gone before
    // the station is destroyed.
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
        // The search covers everything gathered since the last clearOut(), so text that has
        // already been read returns at once, without waiting for a second occurrence.
        while (!out_.contains(text) && timer.elapsed() < milliseconds) {
            // Waits in slices of up to 100 ms so that the time limit and the process state are
            // looked at again. A limit below that, such as 50, can therefore take about 100 ms.
            process_.waitForReadyRead(100);
            out_ += process_.readAllStandardOutput();
            // A daemon that has ended writes nothing more: what is left in the pipe is taken and
            // the wait stops, instead of running on to its time limit.
            if (process_.state() == QProcess::NotRunning) {
                out_ += process_.readAllStandardOutput();
                break;
            }
        }
        return out_.contains(text);
    }
    // Needs a running daemon: QProcess reports PID 0 for an ended one, and kill() takes 0 as the
    // caller's own process group.
    void signal(int number) { ::kill(pid_t(process_.processId()), number); }
    // The exit status, or -1 for a crash or no end in time.
    int finish(int milliseconds = 30000)
    {
        // QProcess also returns false for a process it already knows to have ended, so call this
        // once, and before a waitFor() has seen the end; otherwise the result is -1 whatever the
        // real status was.
        if (!process_.waitForFinished(milliseconds))
            return -1;
        // Picks up the lines written after the last waitFor(), such as those about stopping, so
        // that out() is complete for the checks that follow.
        out_ += process_.readAllStandardOutput();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    const QByteArray &out() const { return out_; }
    void clearOut() { out_.clear(); }
    // Reading empties the buffer: a second call gives only what came after the first. Keep the
    // result in a variable when several checks need it.
    QByteArray err() { return process_.readAllStandardError(); }

private:
    QProcess process_;
    // Standard output since the start or the last clearOut(). It grows only in waitFor() and
    // finish(), so out() alone never shows anything new.
    QByteArray out_;
};

// Searches the whole tree below root, so a lock left in a subfolder such as exp is found too. An
// empty list means no lock is left.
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
    // Only hours and minutes reach the file, so the session is due at the start of the slot's
    // minute. At 12:00:30 the slot is 12:01, 30 s away; at 12:00:57 it would be 3 s away, perhaps
    // before the daemon is up, so 12:02 is taken, 63 s away. That is the longest wait, and the 130
    // s limit below leaves over a minute for the session itself.
    if (QTime::currentTime().second() >= 57)
        slot = slot.addSecs(60);
    station.files().autoDial(PermanentAt({slot.toString(QStringLiteral("HH:mm"))}));
    Daemon daemon(station.dir.path());
    ASSERT_TRUE(daemon.waitFor("AutoDIAL plan: fixed times " + slot.toString(QStringLiteral("HH:mm")).toLatin1() +
                               " (permanent link)"))
        << daemon.out().toStdString() << daemon.err().toStdString();
    ASSERT_TRUE(daemon.waitFor("--------- D O N E -----------", 130000)) << daemon.out().toStdString();
    EXPECT_TRUE(daemon.out().contains(" - GO! --------------")) << daemon.out().toStdString();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0) << daemon.err().toStdString();
    EXPECT_TRUE(daemon.out().contains("SIGTERM: ZORVIK daemon stopping.")) << daemon.out().toStdString();
    // Read only after finish(), when the process has ended and can write no more to the log.
    QFile log(station.path(QStringLiteral("zorvik.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("\r\n--------- D O N E -----------\r\n")) << "the same log lines as the window";
}

TEST(Daemon, SigtermDuringASessionLetsItEndSafelyWithNoLockLeft)
{
    DaemonStation station;
    station.files().autoDial(PermanentEvery(DialTime::Every10Minutes));
    station.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("x@y.z"))});
    Write(station.path(QStringLiteral("exp/gate.out")), "SP X @ Y < Z $1_Z\r\nTitle\r\nBody\r\n/EX\r\n");
    // The session waits in before.bat with the export file locked.
    Write(station.path(QStringLiteral("before.bat")), "touch started\nsleep 2\n");
    Daemon daemon(station.dir.path());
    ASSERT_TRUE(daemon.waitFor("ZORVIK daemon started")) << daemon.err().toStdString();
    daemon.signal(SIGUSR1);
    QElapsedTimer wait;
    wait.start();
    // The file "started" shows that before.bat is running. Waiting for a text that does not come
    // serves as a short sleep that keeps reading the daemon's output.
    while (!QFile::exists(station.path(QStringLiteral("started"))) && wait.elapsed() < 20000)
        daemon.waitFor("never", 50);
    ASSERT_TRUE(QFile::exists(station.path(QStringLiteral("started")))) << daemon.out().toStdString();
    // Proves that there is a lock while the session is held up. Without this check, finding no
    // lock at the end would also pass if none had ever been made.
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

// A socket the kernel accepts connections on but nobody ever answers: the
// client is left waiting for a greeting.
class SilentPort {
public:
    // Any failing step leaves port_ at 0, which the test checks before it goes on. The descriptor
    // is closed by the destructor in that case as well.
    SilentPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port asked for is 0 and the kernel picks a free one; getsockname() then
        // writes the chosen port back into the same structure. No fixed port can clash with
        // another program.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The order is fixed: bind() before listen(), and getsockname() after bind(), when the
        // port is known. The || chain stops at the first failure.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        // The structure holds the port in network byte order; the settings need the plain number.
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    quint16 port() const { return port_; }

private:
    // Stays below 0 if socket() fails, so the destructor closes nothing.
    int fd_ = -1;
    quint16 port_ = 0;
};

// SIGTERM ends a session that waits on a silent server at once, not after
// the 60 s the answer may take: the unit's stop is never held that long.
TEST(Daemon, SigtermCutsTheWaitForASilentServerShort)
{
    // Made first because its port goes into the settings, and so destroyed last: the port stays
    // open for as long as the daemon runs.
    SilentPort silent;
    ASSERT_NE(silent.port(), 0);
    DaemonStation station;
    station.files().autoDial(PermanentEvery(DialTime::Every10Minutes));
    station.files().main(LocalServers(station.dir.path(), silent.port()));
    station.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("x@y.z"))});
    Write(station.path(QStringLiteral("exp/gate.out")), "SP X @ Y < Z $1_Z\r\nTitle\r\nBody\r\n/EX\r\n");
    Daemon daemon(station.dir.path());
    ASSERT_TRUE(daemon.waitFor("ZORVIK daemon started")) << daemon.err().toStdString();
    daemon.signal(SIGUSR1);
    // This line marks the start of the mail stage; a SIGTERM sent earlier could stop the session
    // before it ever contacted the silent server.
    ASSERT_TRUE(daemon.waitFor("** STARTING EMAIL SEND SEQUENSE **")) << daemon.out().toStdString();
    // Well into the wait for the greeting.
    daemon.waitFor("never", 1500);
    daemon.signal(SIGTERM);
    // Far below the 60 s a session that waited out its limit would take.
    EXPECT_EQ(daemon.finish(20000), 0) << daemon.err().toStdString();
    EXPECT_TRUE(daemon.out().contains("aborted by user")) << daemon.out().toStdString();
    EXPECT_FALSE(daemon.out().contains("Timed out")) << daemon.out().toStdString();
    EXPECT_EQ(LockFiles(station.dir.path()), QStringList{});
}

// The daemon and the session it runs on SIGUSR1 make no QApplication: with no
// DISPLAY and no QT_QPA_PLATFORM no Qt platform plugin is ever loaded.
TEST(Daemon, RunsItsSessionWithoutAPlatformPlugin)
{
    DaemonStation station;
    station.files().autoDial(PermanentEvery(DialTime::Every10Minutes));
    // Declared before the daemon, which needs its environment entries at the start, and read only
    // once finish() has seen the daemon end, so that libraries loaded late are included.
    zorvik::test::LoaderTrace trace;
    Daemon daemon(station.dir.path(), trace.environment());
    ASSERT_TRUE(daemon.waitFor("ZORVIK daemon started")) << daemon.err().toStdString();
    daemon.signal(SIGUSR1);
    ASSERT_TRUE(daemon.waitFor("--------- D O N E -----------")) << daemon.out().toStdString();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0) << daemon.err().toStdString();
    const QByteArray loaded = trace.text();
    // Without this check an empty trace would pass the next one, which only looks for something
    // that is absent.
    ASSERT_TRUE(loaded.contains("libQt6Core.so")) << "the loader's trace is there";
    EXPECT_FALSE(loaded.contains("/platforms/")) << "a platform plugin was loaded";
}

TEST(Daemon, SighupReadsAChangedAutodialCfgAgainAndLogsItToTheJournal)
{
    DaemonStation station;
    station.files().autoDial(PermanentEvery(DialTime::Every10Minutes));
    Daemon daemon(station.dir.path(), {QString::fromLatin1(JournalOnStdout)});
    // Matching from the prefix to the line end checks the priority too: "<6>" is info, and "<3>"
    // further down is err.
    ASSERT_TRUE(daemon.waitFor("<6>AutoDIAL plan: a session every 10 minutes\n")) << daemon.out().toStdString();
    station.files().autoDial(PermanentEvery(DialTime::Every30Minutes));
    daemon.signal(SIGHUP);
    ASSERT_TRUE(daemon.waitFor("<6>AutoDIAL plan: a session every 30 minutes\n")) << daemon.out().toStdString();
    EXPECT_TRUE(daemon.out().contains("<6>SIGHUP: settings files read again.\n")) << daemon.out().toStdString();
    // A broken file, and one whose number is out of range (once read as
    // "off"), are reported at err and the plan stays as it was.
    for (const QByteArray &broken : {QByteArray("0\r\nx\r\n3\r\n"), QByteArray("5\r\n1\r\n3\r\n")}) {
        Write(station.path(QStringLiteral("autodial.cfg")), broken);
        daemon.signal(SIGHUP);
        ASSERT_TRUE(daemon.waitFor("<3>ERROR: SIGHUP: the settings files were not read again; the daemon keeps the "
                                   "settings it ran with."))
            << daemon.out().toStdString();
        EXPECT_TRUE(daemon.out().contains(broken.startsWith("0") ? "<3>ERROR: SIGHUP: autodial.cfg:2: "
                                                                 : "<3>ERROR: SIGHUP: autodial.cfg:1: "))
            << daemon.out().toStdString();
        // Asks from outside, as another program would, whether the daemon still has a next
        // session. Had a rejected file switched the plan off, nextSession would be empty.
        const std::optional<RunningDaemon> running = FindRunningDaemon(station.dir.path());
        ASSERT_TRUE(running.has_value());
        EXPECT_TRUE(running->nextSession.has_value()) << "the interval plan still runs";
        // Both rounds wait for the same message. With the first one still in the buffer, the
        // second waitFor() would succeed before the daemon had looked at the new file.
        daemon.clearOut();
    }
    daemon.signal(SIGINT);
    EXPECT_EQ(daemon.finish(), 0);
    EXPECT_TRUE(daemon.out().contains("<6>SIGINT: ZORVIK daemon stopping.\n")) << daemon.out().toStdString();
}

TEST(Daemon, ASecondZorvikIsRefusedWithStatus2WhileTheDaemonRuns)
{
    DaemonStation station;
    // No autodial.cfg is written, so AutoDIAL is off and the daemon starts no session of its own.
    // A backup folder found below could then only come from the refused GO.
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
    // Asking for help is not refused, even while the daemon holds the station.
    EXPECT_EQ(RunZorvik(station.dir.path(), {QStringLiteral("--help")}).exitCode, 0);
    // The folder is named after the day and a running number: on 5 March the first one is
    // backup/03-05-01.
    EXPECT_FALSE(QFile::exists(
        station.path(QStringLiteral("backup/")).append(QDate::currentDate().toString(QStringLiteral("MM-dd-01")))))
        << "the refused GO ran no session";
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0);
}

TEST(Daemon, AStationWideSettingsProblemStopsItAtStartWithThreeAndEveryProblemNamed)
{
    struct Case {
        const char *what;
        // Runs after a valid autodial.cfg has been written, so it can overwrite that file and
        // whatever it leaves alone stays good.
        std::function<void(DaemonStation &)> make;
        // The start of each expected message after "ERROR: ". The length of the list is also the
        // number of problems the daemon has to report, so a new case must name them all.
        QList<QByteArray> named;
        // Has a default so that only a case that needs an environment entry has to give one.
        QStringList environment = {};
    };
    // Words for numbers are what a hand-edit leaves: those files are written as bytes.
    const Case cases[] = {
        {"extra.cfg not a number",
         [](DaemonStation &t) { Write(t.path(QStringLiteral("extra.cfg")), "many\r\n500\r\n"); },
         {"extra.cfg:1: "}},
        {"import.cfg not a number",
         [](DaemonStation &t) { Write(t.path(QStringLiteral("import.cfg")), "all\r\n2\r\n"); },
         {"import.cfg:1: download mode must be 0 none, 1 all mail or 2 only ZORVIK mail, found \"all\""}},
        {"autodial.cfg not a number and out of range",
         [](DaemonStation &t) { Write(t.path(QStringLiteral("autodial.cfg")), "x\r\n1\r\n9\r\n"); },
         {"autodial.cfg:1: ", "autodial.cfg:3: "}},
        {"zorvik.cfg line 9 empty and an unzip without its directory",
         [](DaemonStation &t) {
             MainSettings main = LocalServers(t.dir.path());
             main.MailInDir.clear();
             ImportSettings import;
             import.DownloadMode = DownloadChoice::AllMail;
             import.ImportAction = ImportActionChoice::Unzip;
             t.files().main(main).import(import);
         },
         {"zorvik.cfg:9: ", "import.cfg:3: "}},
        {"partners.cfg bad",
         [](DaemonStation &t) { Write(t.path(QStringLiteral("partners.cfg")), "a@b.c notakey\r\n"); },
         {"partners.cfg:1"}},
        {"ZORVIK_TIME_LIMITS bad", [](DaemonStation &) {}, {"ZORVIK_TIME_LIMITS"}, {"ZORVIK_TIME_LIMITS=answer=soon"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DaemonStation station;
        station.files().autoDial(PermanentEvery(DialTime::Every10Minutes));
        c.make(station);
        QElapsedTimer clock;
        clock.start();
        Daemon daemon(station.dir.path(), c.environment);
        // A daemon that started in spite of the problem would still be running after 5 s and give
        // -1 here, not 3.
        EXPECT_EQ(daemon.finish(5000), 3);
        EXPECT_LT(clock.elapsed(), 5000);
        // Taken once, because err() hands out its text only once and several checks follow.
        const QByteArray err = daemon.err();
        for (const QByteArray &name : c.named)
            EXPECT_TRUE(err.contains("ERROR: " + name)) << err.toStdString();
        EXPECT_TRUE(
            err.contains("ZORVIK daemon not started: " + QByteArray::number(c.named.size()) + " settings problem(s)"))
            << err.toStdString();
        EXPECT_FALSE(daemon.out().contains("daemon started")) << daemon.out().toStdString();
    }
}

TEST(Daemon, ABadRowOrAMachineNotReadyIsSaidAndTheDaemonStartsAnyway)
{
    DaemonStation station;
    station.files().autoDial(PermanentEvery(DialTime::Every10Minutes));
    // NOBODY is neither an address nor the name of an existing group file. Such a row costs only
    // itself, unlike the problems in the test above, which keep the daemon from starting.
    station.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("NOBODY"))});
    // The BBS's MAIL.IN folder is a late mount.
    QDir(station.path(QStringLiteral("in"))).removeRecursively();
    Daemon daemon(station.dir.path(), {QString::fromLatin1(JournalOnStdout)});
    ASSERT_TRUE(daemon.waitFor("ZORVIK daemon started")) << daemon.err().toStdString();
    ASSERT_TRUE(daemon.waitFor("<4>WARNING: Not ready: zorvik.cfg:9: the BBS's MAIL.IN directory "))
        << daemon.out().toStdString();
    EXPECT_TRUE(daemon.out().contains("<3>ERROR: export.cfg:3: expected an e-mail address or the name of a group "
                                      "file, but NOBODY.grp cannot be read (this row is skipped, the others run)"))
        << daemon.out().toStdString();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0);
}

TEST(Daemon, ADaemonWithNothingToDoSaysSoAndAnIntervalPlanStartsWithinAMinute)
{
    DaemonStation station;
    {
        // The inner block ends this daemon before the next one starts on the same station, where a
        // second one would be refused.
        Daemon idle(station.dir.path());
        ASSERT_TRUE(idle.waitFor("WARNING: The daemon has nothing to do: AutoDIAL is off (autodial.cfg line 1)."))
            << idle.out().toStdString();
        const std::optional<RunningDaemon> running = FindRunningDaemon(station.dir.path());
        ASSERT_TRUE(running.has_value());
        EXPECT_EQ(running->pid, idle.pid());
        EXPECT_FALSE(running->nextSession.has_value());
        idle.signal(SIGTERM);
        EXPECT_EQ(idle.finish(), 0);
    }
    EXPECT_FALSE(FindRunningDaemon(station.dir.path()).has_value()) << "a daemon that ended holds nothing";
    station.files().autoDial(PermanentEvery(DialTime::Every90Minutes));
    // Taken before the start, so the next session cannot lie before it and the difference checked
    // below is never negative.
    const QDateTime started = QDateTime::currentDateTime();
    Daemon daemon(station.dir.path());
    ASSERT_TRUE(daemon.waitFor("AutoDIAL plan: a session every 90 minutes")) << daemon.out().toStdString();
    EXPECT_FALSE(daemon.out().contains("nothing to do"));
    // The daemon notes its plan right after it logged it.
    std::optional<RunningDaemon> running = FindRunningDaemon(station.dir.path());
    // Asks up to 50 times with 100 ms between, about 5 s in all. The loop also ends if the daemon
    // is no longer found, and the check after it then reports that.
    for (int wait = 0; wait < 50 && running && !running->nextSession; ++wait) {
        daemon.waitFor("never", 100);
        running = FindRunningDaemon(station.dir.path());
    }
    ASSERT_TRUE(running.has_value());
    ASSERT_TRUE(running->nextSession.has_value());
    // The first session does not wait for a whole interval: it is due within 60 s although the
    // plan says 90 minutes.
    EXPECT_LE(started.secsTo(*running->nextSession), 60) << running->nextSession->toString(Qt::ISODate).toStdString();
    EXPECT_GE(started.secsTo(*running->nextSession), 0);
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0);
}

TEST(Daemon, EachSessionEndsWithOneOutcomeLineAtItsPriorityAndItsReasonAtTheFailures)
{
    DaemonStation station;
    station.files().exports({Row(QStringLiteral("gate.out"), QStringLiteral("x@y.z"))});
    Write(station.path(QStringLiteral("exp/gate.out")), "SP X @ Y < Z $1_Z\r\nTitle\r\nBody\r\n/EX\r\n");
    // Without an autodial.cfg there is no plan, so SIGUSR1 starts the only session and exactly one
    // outcome line can be expected.
    Daemon daemon(station.dir.path(), {QString::fromLatin1(JournalOnStdout)});
    ASSERT_TRUE(daemon.waitFor("<6>ZORVIK daemon started")) << daemon.out().toStdString() << daemon.err().toStdString();
    daemon.signal(SIGUSR1);
    ASSERT_TRUE(daemon.waitFor("session ended: ")) << daemon.out().toStdString();
    daemon.waitFor("\n", 500);
    const QByteArray out = daemon.out();
    // The server of port 1 refuses: a temporary failure, said at warning.
    EXPECT_TRUE(out.contains("\n<4>session ended: temporary failure (75): SMTP: Connection to 127.0.0.1:1 refused; 1 "
                             "archive waiting\n"))
        << out.toStdString();
    EXPECT_EQ(out.count("session ended: "), 1);
    // The exception line's reason is told at the exception's priority.
    const qsizetype at = out.indexOf("<3>SMTP Exception Error!\n");
    ASSERT_GE(at, 0) << out.toStdString();
    // Searches only from the exception line on, so the same reason in an earlier line does not
    // count.
    EXPECT_TRUE(out.mid(at).contains("\n<3>Connection to 127.0.0.1:1 refused\n")) << out.mid(at, 200).toStdString();
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.finish(), 0);
}

// Push starts sessions by itself, so a daemon that pushes has something to
// do whatever its plan; on a dial-up link push cannot run and the plan counts.
TEST(DaemonState, PushIsSomethingToDo)
{
    struct Case {
        const char *what;
        bool autoDial, permanent, fixed;
        int interval;
        bool push;
        bool nothingToDo;
    };
    // The permanent link decides whether push counts: with it, push alone is enough even when
    // AutoDIAL is off; the dial-up case has push on too, yet nothing to do, because its plan has
    // no time.
    const Case cases[] = {
        {"AutoDIAL off", false, true, false, 0, false, true},
        {"AutoDIAL off, push on", false, true, false, 0, true, false},
        {"no interval, push on", true, true, false, 0, true, false},
        {"no fixed time set, push on", true, true, true, 0, true, false},
        {"dial-up without a time, push on", true, false, false, 0, true, true},
        {"an interval", true, true, false, 30, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        zorvik::test::TestStation t;
        t.station.AutoDialOn = c.autoDial;
        t.station.PermanentLink = c.permanent;
        t.station.FixedTimes = c.fixed;
        t.station.IntervalMinutes = c.interval;
        t.station.PushOn = c.push;
        // An empty reason means there is something to do, hence the negation.
        EXPECT_EQ(NothingToDoReason(t.station).isEmpty(), !c.nothingToDo) << NothingToDoReason(t.station).toStdString();
    }
}

TEST(Journal, PrioritiesFollowTheWordsOfTheLogText)
{
    struct Case {
        const char *text;
        int priority;
    };
    // The leading word goes before the rest of the text: "WARNING: Dialup Retry failed..." stays a
    // warning although it speaks of a failure, while "SMTP Connection Failed", with no such word,
    // is an error.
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
    // The journal reads a priority per line, so a text of several lines needs the prefix on each;
    // a line without one would lose its level.
    EXPECT_EQ(JournalLines(QStringLiteral("a\nb"), JournalError, true), QByteArray("<3>a\n<3>b\n"));
    // JOURNAL_STREAM counts only for the stream it names.
    EXPECT_TRUE(JournalStreamMatches("8:1234", 8, 1234));
    EXPECT_FALSE(JournalStreamMatches("8:1234", 8, 1235));
    EXPECT_FALSE(JournalStreamMatches("8:1234", 9, 1234));
    // Half a value or one that is no number must not be read as zeros: "8" would then match device
    // 8 with inode 0, and "x:y" would match 0 and 0.
    EXPECT_FALSE(JournalStreamMatches("8", 8, 0));
    EXPECT_FALSE(JournalStreamMatches("x:y", 0, 0));
    // With the last argument false the text goes out without a prefix, as for a terminal or a
    // plain pipe, but still ends in a newline.
    EXPECT_EQ(JournalLines(QStringLiteral("a"), JournalInfo, false), QByteArray("a\n"));
}

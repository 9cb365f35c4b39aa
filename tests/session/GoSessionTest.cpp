/*
 * Runs whole sessions through GOClick on a station made of real files and a scripted SMTP server,
 * then checks what each session leaves behind: outcome, log lines, locks, backups and mail sent.
 * SessionStation writes the directories and settings files first, because GOClick takes its
 * settings from those files; a test adds its export, lock or batch files and then presses GO.
 * SessionState holds the busy flag, the end time and the exit status that the tests read
 * afterwards, and a StarterHost, where one is passed, hears of the end. PlanSession is tested
 * apart from this, on a plain TestStation, as it only decides which stages a session has.
 */
#include "config/AutoDialSettings.h"
#include "core/OwnLock.h"
#include "session/GoSession.h"
#include "support/EndedProcess.h"
#include "support/ScriptedServer.h"
#include "support/SettingsFiles.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

// The starter of a session, as the scheduler is one: whether it prepared the
// session, and how often it heard that the session was over.
struct StarterHost : SessionHost {
    bool isPrepared = false;
    RunningSession preparation;
    int over = 0;
    // Null means that nothing was prepared. Otherwise the pointer leads into this host, so the
    // host must outlive the GOClick call it is passed to.
    const RunningSession *prepared() const override { return isPrepared ? &preparation : nullptr; }
    // Counts instead of setting a flag, so that a test can tell one call from two; a refused
    // session has to report its end as well.
    void sessionOver() override { ++over; }
};

// A station whose settings files name an export and a MAIL.IN directory,
// and a scripted SMTP server that accepts whatever it is sent.
struct SessionStation : TestStation {
    SessionState sessions;
    zorvik::test::ScriptedServer smtp{"220 scripted ESMTP\r\n"};
    zorvik::test::SmtpScript script;

    // Without arguments the station has no export rows and a backup period of two days. Named
    // export files fill the table from row 0, all with the same recipient, but the files
    // themselves are not created.
    explicit SessionStation(const QStringList &exportFiles = {}, int backupDays = 2)
    {
        script.attach(smtp);
        QDir().mkpath(path(QStringLiteral("exp")));
        QDir().mkpath(path(QStringLiteral("in")));
        QDir().mkpath(path(QStringLiteral("mes")));
        writeMain(path(QStringLiteral("exp")), path(QStringLiteral("in")));
        ExportSettings table;
        for (int r = 0; r < exportFiles.size(); ++r)
            table.ExportTable[r] = zorvik::test::Row(exportFiles[r], QStringLiteral("b@x.org"));
        ExtraSettings extra;
        extra.BackupDays = backupDays;
        zorvik::test::SettingsFiles(station).exports(table).extra(extra);
    }
    // Kept apart from the constructor so that a test can write other directories over the first
    // ones before it presses GO. The port comes from the running server; the 1 stands in the place
    // of the POP3 port, and no POP3 server runs here.
    void writeMain(const QString &exportDir, const QString &mailInDir)
    {
        MainSettings main =
            zorvik::test::LocalServers(station.AppDir, smtp.port(), 1, QStringLiteral("user"), QStringLiteral("Name"));
        main.ExportDir = exportDir;
        main.MailInDir = mailInDir;
        zorvik::test::SettingsFiles(station).main(main);
    }
    // Lists the export locks by bare file name. A mail.lck lies in the other directory and is not
    // counted.
    QStringList locks() const
    {
        return QDir(path(QStringLiteral("exp"))).entryList({QStringLiteral("*.lck")}, QDir::Files);
    }
};

} // namespace

TEST(GoSession, ACompleteSessionInAnEmptyStation)
{
    // The row names gate.out but no such file exists, so the session has something to lock and
    // nothing to send.
    SessionStation t({QStringLiteral("gate.out")});
    // This text must not turn up in the new log: the session has to delete the old file, not
    // append to it.
    t.write(QStringLiteral("session.log"), "previous\r\n");
    t.write(QStringLiteral("mes/mes00001.txt"), "a message");
    t.write(QStringLiteral("mes/totalmes.mes"), "SP X @ Y < ZORVIK\r\nt\r\n/EX\r\n");
    StarterHost starter;
    starter.isPrepared = true;
    t.clock.moment = QDateTime(QDate(2026, 6, 15), QTime(10, 42));

    EXPECT_EQ(GOClick(t.station, t.sessions, starter), SessionOutcome::Completed);

    // The folder name is month, day and a running number, so the first session on 15 June 2026
    // gets 06-15-01.
    const QString backup = t.path(QStringLiteral("backup/06-15-01"));
    QFile log(backup + QStringLiteral("/session.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    EXPECT_TRUE(logText.contains("--------- D O N E -----------\r\n"));
    // The log is copied only after the line announcing its own backup has been written, so that
    // line is the last one in the copy.
    EXPECT_TRUE(logText.endsWith("Creating Backup of : session.log\r\n"));
    EXPECT_FALSE(logText.contains("previous"));
    EXPECT_FALSE(t.exists(QStringLiteral("session.log")));
    EXPECT_TRUE(QFile::exists(backup + QStringLiteral("/mes/mes00001.txt")));
    EXPECT_FALSE(t.exists(QStringLiteral("mes/mes00001.txt")));
    // Import action 0 (the start value) ends with the sysop report, which uses it up.
    EXPECT_FALSE(t.exists(QStringLiteral("mes/totalmes.mes")));
    // This is the station's own directory, not the "in" directory that the settings name for
    // delivery.
    EXPECT_TRUE(t.exists(QStringLiteral("MAIL.IN")));
    EXPECT_TRUE(t.locks().isEmpty());
    // The two blank lines and the ready line come after the backup of session.log, so they are in
    // the memo but not in the copied log.
    EXPECT_EQ(t.view.memo.mid(t.view.memo.size() - 3),
              (QStringList{"", "", "-------------- R E A D Y ---------------"}));
    EXPECT_FALSE(t.sessions.busy());
    EXPECT_EQ(starter.over, 1);
    // The test clock stands still during the session, which allows an exact comparison.
    EXPECT_EQ(t.sessions.lastEnded(), t.clock.moment);
    EXPECT_EQ(t.sessions.exitStatus(), ExitDone);

    const QStringList m = t.logMessages();
    // Gives the position of a whole log line, or -1 if it was never logged; that is why the first
    // check below compares with 0.
    const auto at = [&](const char *text) { return m.indexOf(QString::fromLatin1(text)); };
    EXPECT_GE(at("Deleting old session.log"), 0);
    EXPECT_LT(at("LOCKing FBB Exportfiles..."), at("UnLOCKing FBB Exportfiles..."));
    // The messages are backed up while the export files are still locked.
    EXPECT_LT(at("Creating backup of Messages"), at("UnLOCKing FBB Exportfiles..."));
    EXPECT_EQ(m.filter(QRegularExpression(QStringLiteral("^ZIPDLL version: \\d+ / UNZDLL version: \\d+$"))).size(), 1);
}

// Runs every combination on a fresh station, since a session that completes clears the locks and
// would spoil the next case.
TEST(GoSession, RefusedWhileLockedOrWhileAMailInWaits)
{
    struct Case {
        int locks;
        bool mailIn;
        SessionOutcome outcome;
        QStringList warnings;
    };
    const QString mailInWarning = QStringLiteral("WARNING: An unimported MAIL.IN file exists. Exiting...");
    const QString lockWarning = QStringLiteral("LOCKed FBB Exportfiles found. Exiting...");
    const QString tooMany = QStringLiteral("Too many LOCKed exportfiles found. Unlocking...");
    // One or two locks refuse the session, but at three it logs that there are too many, unlocks
    // and runs. A waiting MAIL.IN refuses with no lock at all, and when both obstacles are present
    // both are logged, not just the first.
    const Case cases[] = {
        {1, false, SessionOutcome::Refused, {lockWarning}},
        {2, false, SessionOutcome::Refused, {lockWarning}},
        {3, false, SessionOutcome::Completed, {tooMany}},
        {0, true, SessionOutcome::Refused, {mailInWarning}},
        {1, true, SessionOutcome::Refused, {mailInWarning, lockWarning}},
    };
    for (const Case &c : cases) {
        // Three rows, so that each of up to three lock files belongs to a configured export file.
        SessionStation t({QStringLiteral("a.out"), QStringLiteral("b.out"), QStringLiteral("c.out")});
        const char *names[] = {"a", "b", "c"};
        // The locks are empty, as the BBS leaves them. A lock holding ZORVIK's own line would be
        // judged by its process instead.
        for (int i = 0; i < c.locks; ++i)
            t.write(QStringLiteral("exp/%1.lck").arg(QLatin1String(names[i])), "");
        // The file name is in lower case although the warning says MAIL.IN: the search must not
        // depend on case.
        if (c.mailIn)
            t.write(QStringLiteral("in/mail.in"), "SP X < Y\r\n/EX\r\n");
        StarterHost starter;
        const SessionOutcome outcome = GOClick(t.station, t.sessions, starter);
        EXPECT_EQ(outcome, c.outcome) << c.locks << " locks, mail.in " << c.mailIn;
        const QStringList m = t.logMessages();
        QStringList found;
        // Collects the warnings in this fixed order, whatever their order in the log, so the order
        // of the two refusals needs its own check further down.
        for (const QString &w : {tooMany, mailInWarning, lockWarning})
            if (m.contains(w))
                found.append(w);
        EXPECT_EQ(found, c.warnings);
        // A refusal beeps once and still tells the starter that the session is over, but must
        // leave the station's files alone.
        if (outcome == SessionOutcome::Refused) {
            EXPECT_EQ(t.shell.beeps, 1);
            EXPECT_EQ(t.locks().size(), c.locks) << "a refused session leaves the locks as they were";
            EXPECT_FALSE(m.contains(QStringLiteral("LOCKing FBB Exportfiles...")));
            EXPECT_FALSE(t.exists(QStringLiteral("session.log"))) << "a refused session writes no session.log";
            EXPECT_EQ(starter.over, 1);
            if (c.mailIn && c.locks) {
                EXPECT_LT(m.indexOf(mailInWarning), m.indexOf(lockWarning));
            }
        } else {
            EXPECT_TRUE(t.locks().isEmpty());
        }
    }
}

// The limit lies between "D:\" with three characters, which is rejected, and "D:\F" with four,
// which is accepted.
TEST(GoSession, DirectorySettingsNeedFourCharacters)
{
    struct Case {
        const char *exportDir;
        const char *mailInDir;
        SessionOutcome outcome;
        // Null marks the case in which the session must run and show no message.
        const char *message;
        const char *logged; // the zorvik.log line that says what to do
    };
    // The mailin directory is checked before the export directory, which matters only when both
    // are wrong. The log names the line of zorvik.cfg holding the value, 9 for mailin and 8 for
    // export, while the message box shows the short text with an example.
    const Case cases[] = {
        {"/tmp/exp", "D:\\", SessionOutcome::InvalidDirectory, "ERROR: Invalid FBB mailin-DIR\nExample: /var/ax25/fbb",
         "ERROR: Invalid FBB mailin-DIR: zorvik.cfg:9: expected the FBB mailin-DIR (the directory where the BBS reads "
         "MAIL.IN), found \"D:\\\". Fill in the BBS directories on the Settings tab, or run zorvik --check-config "
         "to see every problem."},
        {"D:\\", "/tmp/in", SessionOutcome::InvalidDirectory, "ERROR: Invalid FBB Export-DIR\nExample: /var/ax25/fbb",
         "ERROR: Invalid FBB Export-DIR: zorvik.cfg:8: expected the FBB Export-DIR (the directory where the BBS writes "
         "its export files), found \"D:\\\". Fill in the BBS directories on the Settings tab, or run zorvik "
         "--check-config to see every problem."},
        // A station never set up: both are empty; the first one checked is named.
        {"", "", SessionOutcome::InvalidDirectory, "ERROR: Invalid FBB mailin-DIR\nExample: /var/ax25/fbb",
         "ERROR: Invalid FBB mailin-DIR: zorvik.cfg:9: expected the FBB mailin-DIR (the directory where the BBS reads "
         "MAIL.IN), found \"\". Fill in the BBS directories on the Settings tab, or run zorvik --check-config to see "
         "every problem."},
        {"D:\\F", "D:\\F", SessionOutcome::Completed, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SessionStation t;
        // Replaces the main settings written by the constructor; GOClick reads the file when it is
        // pressed, so the new values count.
        t.writeMain(QString::fromLatin1(c.exportDir), QString::fromLatin1(c.mailInDir));
        EXPECT_EQ(GOClick(t.station, t.sessions), c.outcome) << c.exportDir << " " << c.mailInDir;
        if (c.message) {
            ASSERT_EQ(t.view.messages.size(), 1);
            EXPECT_EQ(t.view.messages.first().second, QString::fromLatin1(c.message));
            // Compares the entire log, so a single further line, such as one from a stage that
            // should not have started, fails the test.
            EXPECT_EQ(t.logMessages(), QStringList{QString::fromLatin1(c.logged)});
            EXPECT_FALSE(t.exists(QStringLiteral("backup")));
            EXPECT_FALSE(t.exists(QStringLiteral("session.log"))) << "no session ran";
        } else {
            EXPECT_TRUE(t.view.messages.isEmpty());
        }
    }
}

// An error in the middle of a session must take the same way out as success: unlock, log the done
// line, back up session.log and tell the starter.
TEST(GoSession, AStageErrorStillUnlocksAndEndsWithDone)
{
    // The settings have to be good when GO is pressed, because a bad file found at the start ends
    // the session before anything is locked. Spoiling it from before.bat moves the error behind
    // the locking.
    SessionStation t({QStringLiteral("gate.out")});
    // before.bat sees the lock, then spoils a settings file the stages read.
    t.write(QStringLiteral("before.bat"), "ls exp > seen.txt\nprintf 'x\\r\\n' > autodial.cfg\n");
    // Left unprepared, since before.bat is skipped for a prepared session and the settings would
    // then stay good.
    StarterHost starter;
    EXPECT_EQ(GOClick(t.station, t.sessions, starter), SessionOutcome::InvalidSettings);
    // The listing made by before.bat holds the lock, which proves that locking comes before the
    // batch file.
    EXPECT_EQ(t.read(QStringLiteral("seen.txt")), QByteArray("gate.lck\n"));
    EXPECT_TRUE(t.locks().isEmpty());
    const QStringList m = t.logMessages();
    EXPECT_TRUE(m.contains(QStringLiteral("ERROR: autodial.cfg:1: expected a whole number, found \"x\"")));
    EXPECT_EQ(m.last(), QStringLiteral("Creating Backup of : session.log"));
    EXPECT_TRUE(m.contains(QStringLiteral("--------- D O N E -----------")));
    EXPECT_FALSE(t.sessions.busy());
    EXPECT_EQ(starter.over, 1);
    ASSERT_EQ(t.view.messages.size(), 1);
    EXPECT_EQ(t.view.messages.first().first, MessageKind::Error);
}

TEST(GoSession, ASecondPressWhileRunningStartsNothing)
{
    SessionStation t;
    int inner = 0;
    // The view calls this while the session is working, so a press made here arrives in the middle
    // of a running session.
    t.view.onEvents = [&] {
        // The counter is raised before the inner press, so only the first call presses GO, even if
        // that press leads back into this function.
        if (inner++ == 0) {
            EXPECT_EQ(GOClick(t.station, t.sessions), SessionOutcome::AlreadyRunning);
        }
    };
    EXPECT_EQ(GOClick(t.station, t.sessions), SessionOutcome::Completed);
    // A second session would have locked the export files again; the refused press adds just its
    // own log line.
    EXPECT_EQ(t.logMessages().count(QStringLiteral("LOCKing FBB Exportfiles...")), 1);
    EXPECT_EQ(t.logMessages().filter(QStringLiteral("GO! pressed while a session is running")).size(), 1);
}

// With a preparation at hand before.bat is left out, while after.bat runs in both cases.
TEST(GoSession, BatchFilesAndTheSchedulersPreparation)
{
    for (const bool prepared : {false, true}) {
        SessionStation t;
        // Both batch files append, so ran.txt shows how often each one ran and in which order.
        t.write(QStringLiteral("before.bat"), "echo before >> ran.txt\n");
        t.write(QStringLiteral("after.bat"), "echo after >> ran.txt\n");
        StarterHost starter;
        starter.isPrepared = prepared;
        EXPECT_EQ(GOClick(t.station, t.sessions, starter), SessionOutcome::Completed);
        EXPECT_EQ(t.read(QStringLiteral("ran.txt")), prepared ? QByteArray("after\n") : QByteArray("before\nafter\n"));
        EXPECT_EQ(t.logMessages().contains(QStringLiteral("Starting before.bat")), !prepared);
    }
}

// With zero days neither the folder that was there before nor one from this session may remain.
TEST(GoSession, ZeroBackupDaysKeepsNothing)
{
    SessionStation t({}, 0);
    QDir().mkpath(t.path(QStringLiteral("backup/01-01-01")));
    EXPECT_EQ(GOClick(t.station, t.sessions), SessionOutcome::Completed);
    EXPECT_TRUE(QDir(t.path(QStringLiteral("backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

// Checks how the command-line word selects the stages and when mail is fetched before it is sent.
TEST(PlanSession, CommandLineWordsAndSmtpAfterPop)
{
    struct Case {
        const char *parameter; // nullptr: none
        const char *host;
        bool sap;
        bool zips, sendSingle, sendMultipart, receive, receiveFirst;
    };
    // Words and host names are matched without regard to case, and an unknown word selects no
    // stage at all. Receiving first needs a gmx.net host or a file named sap, and no word on the
    // command line: "go" with both of them still gives false, while no word with sap alone gives
    // true.
    const Case cases[] = {
        {"send", "smtp.x", false, true, true, true, false, false},
        {"sendreceive", "smtp.x", false, true, true, true, true, false},
        {"RECEIVE", "smtp.x", false, false, false, false, true, false},
        {"go", "mail.gmx.net", true, true, true, true, true, false},
        {"nothing", "smtp.x", false, false, false, false, false, false},
        {nullptr, "smtp.x", false, true, true, true, true, false},
        {nullptr, "Mail.GmX.net", false, true, true, true, true, true},
        {nullptr, "smtp.x", true, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        TestStation t;
        if (c.parameter)
            t.station.Arguments = {QString::fromLatin1(c.parameter)};
        t.station.SmtpHost = QString::fromLatin1(c.host);
        // The file is empty; its existence is what counts.
        if (c.sap)
            t.write(QStringLiteral("sap"), "");
        const SessionPlan plan = PlanSession(t.station);
        const std::string what = std::string(c.parameter ? c.parameter : "(none)") + " " + c.host;
        EXPECT_EQ(plan.zips, c.zips) << what;
        EXPECT_EQ(plan.sendSingle, c.sendSingle) << what;
        EXPECT_EQ(plan.sendMultipart, c.sendMultipart) << what;
        // The table has no column for this flag because it equals sendMultipart in every case.
        EXPECT_EQ(plan.multipart, c.sendMultipart) << what;
        EXPECT_EQ(plan.receive, c.receive) << what;
        EXPECT_EQ(plan.receiveFirst, c.receiveFirst) << what;
    }
}

// A lock may be removed only if ZORVIK wrote it and the process named in it no longer runs. An
// empty lock names no process, so it has to be respected.
TEST(GoSession, OwnDeadLocksAreClearedAndEveryOtherLockRefuses)
{
    const QByteArray deadPid = QByteArray::number(zorvik::test::EndedProcessId());
    // Starts from the line this process would write and changes nothing but the process number, so
    // the lock differs from a live one only in its owner. The unchanged line serves as the live
    // lock, as the test process itself is running.
    QByteArray deadLine = OwnLockLine();
    deadLine.replace(QByteArray("pid=") + QByteArray::number(qint64(QCoreApplication::applicationPid())),
                     "pid=" + deadPid);
    struct Case {
        const char *what;
        const char *file;
        QByteArray content;
        SessionOutcome outcome;
    };
    const Case cases[] = {
        {"own export lock of a dead session", "exp/gate.lck", deadLine, SessionOutcome::Completed},
        {"own export lock of a running session", "exp/gate.lck", OwnLockLine(), SessionOutcome::Refused},
        {"the BBS's empty export lock", "exp/gate.lck", "", SessionOutcome::Refused},
        {"own mail.lck of a dead session", "in/mail.lck", deadLine, SessionOutcome::Completed},
    };
    for (const Case &c : cases) {
        SessionStation t({QStringLiteral("gate.out")});
        t.write(QString::fromLatin1(c.file), c.content);
        // A half-written temporary file as an interrupted delivery leaves it; it must go together
        // with the dead mail.lck.
        if (QByteArray(c.file) == "in/mail.lck")
            t.write(QStringLiteral("in/.mail.in.zorvik"), "SP X < Y\r\nhalf");
        EXPECT_EQ(GOClick(t.station, t.sessions), c.outcome) << c.what;
        const QStringList m = t.logMessages();
        const QString removal = QStringLiteral("of ZORVIK process ") + QString::fromLatin1(deadPid);
        if (c.outcome == SessionOutcome::Completed) {
            // The removal is logged once, with the number of the dead process.
            EXPECT_EQ(m.filter(removal).size(), 1) << c.what;
            EXPECT_FALSE(t.exists(QString::fromLatin1(c.file))) << c.what;
            EXPECT_FALSE(t.exists(QStringLiteral("in/.mail.in.zorvik"))) << c.what;
        } else {
            EXPECT_TRUE(m.filter(QStringLiteral("of ZORVIK process")).isEmpty()) << c.what;
            // Comparing the content also catches a lock that was removed and written anew.
            EXPECT_EQ(t.read(QString::fromLatin1(c.file)), c.content) << c.what << ": untouched";
        }
    }
}

// The settings files are checked before the session locks, packs or deletes anything, unlike an
// error that only appears in a later stage.
TEST(GoSession, ABadSettingsFileEndsTheSessionBeforeAnythingIsTouched)
{
    for (const char *file : {"import.cfg", "extra.cfg", "autodial.cfg", "report.cfg"}) {
        SessionStation t({QStringLiteral("gate.out")});
        // With a real export file in place, packing too early would show as a gate.zip or a
        // missing gate.out.
        t.write(QStringLiteral("exp/gate.out"), "SP X < Y\r\nt\r\n/EX\r\n");
        t.write(QStringLiteral("session.log"), "previous\r\n");
        t.write(QString::fromLatin1(file),
                QByteArray(file) == "report.cfg" ? "S\r\nC\r\nB\r\nx\r\n" : "x\r\n1\r\n7\r\n");
        StarterHost starter;
        EXPECT_EQ(GOClick(t.station, t.sessions, starter), SessionOutcome::InvalidSettings) << file;
        // The number is written out so that a change to the exit status seen by callers of the
        // program fails here.
        EXPECT_EQ(t.sessions.exitStatus(), 3) << file;
        ASSERT_EQ(t.view.messages.size(), 1) << file;
        // The message starts with the file at fault, and the log carries the same text behind
        // "ERROR: ".
        EXPECT_TRUE(t.view.messages.first().second.startsWith(QString::fromLatin1(file) + QStringLiteral(":")))
            << t.view.messages.first().second.toStdString();
        EXPECT_TRUE(t.logMessages().contains(QStringLiteral("ERROR: ") + t.view.messages.first().second));
        // Nothing touched: no lock, no backup, no archive, the old session.log and the export file as they were.
        EXPECT_TRUE(t.locks().isEmpty());
        EXPECT_FALSE(t.exists(QStringLiteral("backup")));
        EXPECT_FALSE(t.exists(QStringLiteral("gate.zip")));
        EXPECT_EQ(t.read(QStringLiteral("session.log")), QByteArray("previous\r\n"));
        EXPECT_EQ(t.read(QStringLiteral("exp/gate.out")), QByteArray("SP X < Y\r\nt\r\n/EX\r\n"));
        EXPECT_TRUE(t.script.messages.isEmpty());
        EXPECT_FALSE(t.sessions.busy());
        EXPECT_EQ(starter.over, 1) << file;
    }
}

// A session with a single and a multipart row: one SMTP connection carries
// both messages, with one EHLO and one QUIT.
TEST(GoSession, OneSmtpConnectionForBothKindsOfMessage)
{
    SessionStation t;
    QDir().mkpath(t.path(QStringLiteral("mpart")));
    // Replaces the empty table of the constructor. The third argument makes FWD a multipart row;
    // gate.out stays a single one.
    zorvik::test::SettingsFiles(t.station).exports(
        {zorvik::test::Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org")),
         zorvik::test::Row(QStringLiteral("FWD"), QStringLiteral("c@x.org"), true)});
    t.write(QStringLiteral("exp/gate.out"), "SB ALL @ WW < A\r\nsingle\r\n/EX\r\n");
    t.write(QStringLiteral("exp/FWD"), "SB ALL @ WW < A\r\nmultipart\r\n/EX\r\n");
    EXPECT_EQ(GOClick(t.station, t.sessions), SessionOutcome::Completed)
        << t.logMessages().join(QStringLiteral("\n")).toStdString();
    // The short FWD text fits into one part, so two rows make two messages.
    EXPECT_EQ(t.script.messages.size(), 2);
    EXPECT_EQ(t.smtp.connections, 1);
    QStringList opening;
    // Keeps only the commands that open, reset or close the SMTP dialogue; the commands of each
    // message would hide the pattern.
    for (const QByteArray &line : t.smtp.received)
        if (line.startsWith("EHLO") || line == "QUIT" || line == "RSET")
            opening.append(QString::fromLatin1(line));
    // A second connection would add another EHLO and QUIT. Two messages here go with two RSETs
    // inside one dialogue.
    EXPECT_EQ(opening, (QStringList{"EHLO user", "RSET", "RSET", "QUIT"}));
    const QStringList m = t.logMessages();
    EXPECT_TRUE(m.contains(QStringLiteral("Message with file : gate.out delivered OK!")));
    // The multipart message is logged under the row's file name with the part number added, here
    // FWD_1.
    EXPECT_TRUE(m.contains(QStringLiteral("Message with file : FWD_1 delivered OK!")));
}

#include "config/AutoDialSettings.h"
#include "config/ExportTable.h"
#include "config/MainSettings.h"
#include "core/Error.h"
#include "core/OwnLock.h"
#include "schedule/DialUpLink.h"
#include "schedule/ScheduleHost.h"
#include "session/GoSession.h"
#include "session/StationStatus.h"
#include "support/FakeDialUp.h"
#include "support/ScriptedServer.h"
#include "support/SettingsFiles.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station on a dialled link with a row to send and mail to fetch: an SMTP
// server that takes everything and a POP3 mailbox with nothing in it.
struct EndStation : TestStation {
    ScriptedServer smtp{"220 scripted ESMTP\r\n"};
    SmtpScript smtpScript;
    ScriptedServer pop{"+OK ready\r\n"};
    Pop3Script popScript;
    FakeDialUp dialUp;
    // As in the program: the schedule host hangs up what the session no longer needs.
    SessionState sessions;
    ScheduleHost host{station, sessions, &dialUp};

    explicit EndStation(quint16 popPort = 0)
    {
        smtpScript.attach(smtp);
        popScript.attach(pop);
        for (const char *dir : {"exp", "in", "mes", "atm"})
            QDir().mkpath(path(QString::fromLatin1(dir)));
        const MainSettings main = LocalServers(station.AppDir, smtp.port(), popPort ? popPort : pop.port(),
                                               QStringLiteral("user"), QStringLiteral("Name"));
        ImportSettings import;
        import.DownloadMode = DownloadChoice::AllMail;
        import.ImportAction = ImportActionChoice::MailIn;
        ExtraSettings extra;
        extra.BackupDays = 2;
        // AutoDIAL on a dial-up link: ZORVIK dials, so ZORVIK hangs up.
        SettingsFiles(station)
            .main(main)
            .exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))})
            .import(import)
            .extra(extra)
            .autoDial(DialUpAt({}));
        write(QStringLiteral("exp/gate.out"), "SP X < Y\r\nt\r\n/EX\r\n");
        write(QStringLiteral("before.bat"), "true\n");
        write(QStringLiteral("after.bat"), "true\n");
        station.DownloadMode = DownloadChoice::AllMail;
        station.ImportAction = ImportActionChoice::MailIn;
        station.dialUp = &dialUp;
        // ZORVIK dialled the link this session runs on.
        dialUp.connections = {{QStringLiteral("/active/1"), QStringLiteral("Connected"), QStringLiteral("ZORVIK")}};
        host.scheduler().watchConnections();
    }
};

} // namespace

TEST(SessionEnd, WhereverASessionBreaksOffItEndsTheOneWay)
{
    struct Case {
        const char *breaksAt; // the log line after which an error is raised; nullptr: none
        bool popRefused;
        SessionOutcome outcome;
    };
    const Case cases[] = {
        {nullptr, false, SessionOutcome::Completed},
        {"LOCKing FBB Exportfiles...", false, SessionOutcome::Failed},
        {"Starting before.bat", false, SessionOutcome::Failed},
        {"ZIPDLL version:", false, SessionOutcome::Failed},
        {"** STARTING EMAIL SEND SEQUENSE **", false, SessionOutcome::Failed},
        {"** STARTING EMAIL RECEIVE SEQUENSE **", false, SessionOutcome::Failed},
        {"Creating backup of Messages", false, SessionOutcome::Failed},
        {"Starting after.bat", false, SessionOutcome::Failed},
        {nullptr, true, SessionOutcome::Deferred},
    };
    for (const Case &c : cases) {
        const std::string what = c.breaksAt ? c.breaksAt : c.popRefused ? "POP3 refused" : "nothing";
        EndStation t(c.popRefused ? 1 : 0);
        bool raised = false;
        t.view.onEvents = [&] {
            if (raised || !c.breaksAt || t.view.memo.isEmpty() ||
                !t.view.memo.last().startsWith(QLatin1String(c.breaksAt)))
                return;
            raised = true;
            // As if a delivery was under way: this process's mail.lck and temporary mail.in.
            WriteOwnLock(t.path(QStringLiteral("in/mail.lck")), true);
            t.write(QStringLiteral("in/.mail.in.zorvik"), "SP X < Y\r\n");
            throw ZorvikError(QStringLiteral("disk trouble"));
        };
        t.host.scheduler().awaitDialledSession();
        EXPECT_EQ(t.host.scheduler().runSession(), c.outcome) << what;
        EXPECT_EQ(raised, c.breaksAt != nullptr) << what;
        EXPECT_EQ(t.sessions.exitStatus(), ExitStatusOf(c.outcome)) << what;
        EXPECT_TRUE(QDir(t.path(QStringLiteral("exp"))).entryList({QStringLiteral("*.lck")}, QDir::Files).isEmpty())
            << what;
        EXPECT_FALSE(t.exists(QStringLiteral("in/mail.lck"))) << what;
        EXPECT_FALSE(t.exists(QStringLiteral("in/.mail.in.zorvik"))) << what;
        EXPECT_FALSE(t.sessions.busy()) << what;
        EXPECT_FALSE(t.host.scheduler().state().dialPending() || t.host.scheduler().state().autoDialActive()) << what;
        EXPECT_EQ(t.dialUp.hungUp, QStringList{QStringLiteral("/active/1")}) << what << ": the dialled link goes down";
        const QStringList m = t.logMessages();
        EXPECT_EQ(m.count(QStringLiteral("--------- D O N E -----------")), 1) << what;
        EXPECT_FALSE(t.exists(QStringLiteral("session.log"))) << what << ": backed up and removed";
        if (c.breaksAt && QByteArray(c.breaksAt) != "** STARTING EMAIL SEND SEQUENSE **") {
            EXPECT_TRUE(m.contains(QStringLiteral("ERROR: disk trouble"))) << what;
            ASSERT_EQ(t.view.messages.size(), 1) << what;
            EXPECT_EQ(t.view.messages.first().second, QStringLiteral("disk trouble"));
        }
        // The exported message is delivered or still on the station.
        EXPECT_TRUE(t.smtpScript.messages.size() == 1 || t.exists(QStringLiteral("exp/gate.out")) ||
                    t.exists(QStringLiteral("gate.zip")))
            << what;
        // A second session can start.
        t.view.onEvents = nullptr;
        EXPECT_NE(t.host.scheduler().runSession(), SessionOutcome::AlreadyRunning) << what;
    }
}

namespace {

// The station of EndStation with a multipart row and one dial-up slot at
// 08:00, whose preparation (cut, pack, dial) has run.
struct PreparedStation : EndStation {
    const QString folder = path(QStringLiteral("backup/06-15-01"));

    PreparedStation()
    {
        QDir().mkpath(path(QStringLiteral("mpart")));
        SettingsFiles(station)
            .exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"), true)})
            .autoDial(DialUpAt({QStringLiteral("08:00")}));
        // As at start-up and after Save: the settings the scheduler looks at.
        ReadMainSettings(station, station);
        ReadExportCfg(station, station);
        ReadAutoDialCfg(station, station);
        dialUp.connections.clear();
        host.scheduler().watchConnections(); // the link is down
        dialUp.connectOnDial = true;
        clock.moment = QDateTime(QDate(2026, 6, 15), QTime(8, 0, 0));
        host.scheduler().Timer1Timer(); // the slot: prepare, dial
    }
    QStringList backupFolders() const
    {
        return QDir(path(QStringLiteral("backup"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

} // namespace

// A fixed time on a dialled link: the scheduler cuts and packs before it
// dials, and what it backs up then belongs to the session it starts once the
// link is up. Both use one backup folder, and nothing goes anywhere else.
TEST(SessionEnd, AFixedTimeSessionKeepsTheBackupFolderOfItsPreparation)
{
    PreparedStation t;
    ASSERT_EQ(t.dialUp.dials, QStringList{QStringLiteral("ZORVIK")})
        << t.view.memo.join(QLatin1Char('\n')).toStdString();
    const SchedulerState &link = t.host.scheduler().state();
    ASSERT_TRUE(link.autoDialActive());
    EXPECT_TRUE(QFile::exists(t.folder + QStringLiteral("/gate.out")))
        << "the cut export file, backed up while preparing";
    t.host.scheduler().watchConnections(); // the link is up
    t.clock.moment = t.clock.moment.addSecs(1);
    t.host.scheduler().Timer1Timer(); // GO

    EXPECT_EQ(t.sessions.exitStatus(), ExitDone) << t.logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.smtpScript.messages.size(), 1);
    EXPECT_TRUE(QFile::exists(t.folder + QStringLiteral("/session.log")));
    EXPECT_TRUE(QFile::exists(t.folder + QStringLiteral("/gate.out")));
    EXPECT_EQ(t.backupFolders(), QStringList{QStringLiteral("06-15-01")});
}

// The program ends between the preparation and the session (killed, or the
// link never came up): the next program's session knows nothing of the
// preparation, opens a folder of its own and sends what was cut, once.
TEST(SessionEnd, AfterAPreparationWithoutItsSessionTheNextSessionSendsItOnce)
{
    PreparedStation t;
    ASSERT_TRUE(t.host.scheduler().state().autoDialActive());
    SessionState nextProgram;
    ScheduleHost next(t.station, nextProgram, &t.dialUp);
    EXPECT_EQ(next.scheduler().runSession(), SessionOutcome::Completed)
        << t.logMessages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(t.smtpScript.messages.size(), 1);
    EXPECT_FALSE(t.exists(QStringLiteral("exp/gate.out")));
    EXPECT_TRUE(QDir(t.path(QStringLiteral("mpart"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(t.backupFolders(), (QStringList{QStringLiteral("06-15-01"), QStringLiteral("06-15-02")}));
    EXPECT_TRUE(QFile::exists(t.path(QStringLiteral("backup/06-15-02/session.log"))));
}

namespace {

// Standard error of this process, kept in a file while it lives.
class CapturedStandardError {
public:
    CapturedStandardError()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        file_.open();
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStandardError() { restore(); }
    QString text()
    {
        restore();
        QFile in(file_.fileName());
        return in.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(in.readAll()) : QString();
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace

TEST(SessionEnd, ALogThatCannotTakeALineOfTheEndPathStopsNothingOfTheEnd)
{
    struct Case {
        const char *line; // the end-path line from which the log refuses entries
        const char *log;  // the log that refuses it
        bool fromThenOn;  // it refuses every later entry too (a full disk), else that one only
        bool stageFails;  // a stage raised "disk trouble" before the end
    };
    const Case cases[] = {
        {"ERROR: disk trouble", "zorvik.log", false, true},
        {"ERROR: disk trouble", "zorvik.log", true, true},
        {"ERROR: disk trouble", "session.log", true, true},
        {"UnLOCKing FBB Exportfiles...", "zorvik.log", false, true},
        {"UnLOCKing FBB Exportfiles...", "zorvik.log", true, false},
        {"UnLOCKing FBB Exportfiles...", "session.log", false, false},
        {"--------- D O N E -----------", "zorvik.log", false, false},
        {"--------- D O N E -----------", "session.log", true, true},
        {"Creating Backup of : session.log", "zorvik.log", true, false},
        {"Creating Backup of : session.log", "session.log", false, true},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.line) + " in " + c.log + (c.fromThenOn ? " and after" : " alone") +
                                 (c.stageFails ? ", after a failed stage" : "");
        EndStation t;
        const QString log = t.path(QString::fromLatin1(c.log));
        bool raised = false;
        qsizetype refusedAt = -1; // memo size when the log began to refuse
        t.view.onEvents = [&] {
            const QStringList &memo = t.view.memo;
            if (refusedAt >= 0 && !c.fromThenOn && memo.size() != refusedAt) {
                QFile::setPermissions(log, QFile::ReadOwner | QFile::WriteOwner);
                refusedAt = -2;
            }
            if (memo.isEmpty())
                return;
            if (c.stageFails && !raised && memo.last() == QStringLiteral("Creating backup of Messages")) {
                raised = true;
                throw ZorvikError(QStringLiteral("disk trouble"));
            }
            if (refusedAt == -1 && memo.last() == QLatin1String(c.line)) {
                // As a full disk would: the entry cannot be written.
                QFile::setPermissions(log, QFile::ReadOwner);
                refusedAt = memo.size();
            }
        };
        CapturedStandardError stderrText;
        t.host.scheduler().awaitDialledSession();
        const SessionOutcome outcome = t.host.scheduler().runSession();
        const QString printed = stderrText.text();
        t.view.onEvents = nullptr;
        QFile::setPermissions(log, QFile::ReadOwner | QFile::WriteOwner);

        EXPECT_NE(refusedAt, -1) << what << ": the line was never logged";
        // A session that could not keep its log needs the sysop.
        EXPECT_EQ(outcome, SessionOutcome::Failed) << what;
        EXPECT_EQ(t.sessions.exitStatus(), ExitFailed) << what;
        EXPECT_FALSE(t.sessions.busy()) << what;
        EXPECT_TRUE(QDir(t.path(QStringLiteral("exp"))).entryList({QStringLiteral("*.lck")}, QDir::Files).isEmpty())
            << what << ": unlocked";
        EXPECT_EQ(t.view.memo.count(QStringLiteral("--------- D O N E -----------")), 1) << what;
        EXPECT_TRUE(t.view.memo.contains(QStringLiteral("-------------- R E A D Y ---------------"))) << what;
        EXPECT_EQ(t.dialUp.hungUp, QStringList{QStringLiteral("/active/1")}) << what;
        // The line the log refused is on standard error, with the reason.
        EXPECT_TRUE(printed.contains(QLatin1String(c.line))) << what << ": " << printed.toStdString();
        EXPECT_TRUE(printed.contains(QLatin1String(c.log))) << what << ": " << printed.toStdString();
        if (QByteArray(c.log) == "zorvik.log") {
            const QStringList logged = t.logMessages();
            EXPECT_FALSE(logged.contains(QLatin1String(c.line))) << what << ": the log took the line";
            // A log that refused one line takes the ones after it.
            if (!c.fromThenOn && QByteArray(c.line) != "--------- D O N E -----------") {
                EXPECT_TRUE(logged.contains(QStringLiteral("--------- D O N E -----------"))) << what;
            }
        }
        // The next session starts and is not refused by this one's locks.
        t.view.messages.clear();
        EXPECT_EQ(t.host.scheduler().runSession(), SessionOutcome::Completed) << what;
    }
}

// A row naming a group file that is not there stops that row only: the
// other row is sent, mail is fetched, the row's archive waits, the session
// ends failed (the sysop must put the row right) and --status says why.
TEST(SessionEnd, ARowWithAMissingGroupFileStopsOnlyItself)
{
    for (const char *word : {"RECEIVE", "GO"}) {
        EndStation t;
        SettingsFiles(t.station).exports({Row(QStringLiteral("gate.out"), QStringLiteral("NOBODY")),
                                          Row(QStringLiteral("news.out"), QStringLiteral("c@y.org"))});
        t.write(QStringLiteral("exp/news.out"), "SB ALL @ WW < Y\r\nn\r\n/EX\r\n");
        t.popScript.messages = {
            "From: b@x.org\r\nTo: a@b.c\r\nSubject: ZORVIK\r\nMessage-ID: <1@x.org>\r\n\r\nhello\r\n"};
        t.station.Arguments = {QString::fromLatin1(word)};
        const bool go = QByteArray(word) == "GO";

        EXPECT_EQ(GOClick(t.station, t.sessions), SessionOutcome::Failed) << word;
        EXPECT_EQ(t.sessions.exitStatus(), ExitFailed) << word;
        EXPECT_EQ(t.popScript.deleted, QList<int>{1}) << word << ": the mail was fetched";
        const QStringList m = t.logMessages();
        EXPECT_EQ(m.filter(QStringLiteral("NOBODY.grp cannot be read")).isEmpty(), false) << word;
        if (go) {
            ASSERT_EQ(t.smtpScript.messages.size(), 1) << "the other row is sent";
            EXPECT_TRUE(t.smtpScript.messages.first().contains("news.zip"));
            EXPECT_TRUE(t.exists(QStringLiteral("gate.zip"))) << "its archive waits";
            EXPECT_EQ(m.filter(QStringLiteral("Export row 1 (gate.out) skipped")).size(), 1);
        } else {
            EXPECT_TRUE(t.smtpScript.messages.isEmpty());
            EXPECT_TRUE(t.exists(QStringLiteral("exp/gate.out")));
        }
        const QStringList status = ReadStationStatus(t.station).lines;
        EXPECT_EQ(status.filter(QStringLiteral("skipped by every session: the group file")).size(), 1)
            << status.join(QLatin1Char('\n')).toStdString();
    }
}

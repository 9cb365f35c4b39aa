/*
 * Runs whole sessions through GOClick on a test station and checks what they leave behind: the
 * outcome, the log messages, the export and lock files, and the record in the history. No mail
 * server answers here, so a run ends in a stop, a refusal, a refused connection or with nothing to
 * transfer. The other tests call StopPoint, RecordSession and ReadSessionHistory directly.
 * Wherever a station is needed, the test or table row builds its own, so each history starts empty
 * and its size can be checked exactly.
 */
#include "config/ImportSettings.h"
#include "core/OwnLock.h"
#include "core/SessionStop.h"
#include "session/GoSession.h"
#include "session/SessionHistory.h"
#include "support/SettingsFiles.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station with one active export row and directories that exist; the SMTP
// server is port 1 on loopback, where nothing listens.
struct StopStation : TestStation {
    // Handed to GOClick with the station. It holds the stop request, so a callback can ask for a
    // stop while the session is still running.
    SessionState sessions;
    StopStation()
    {
        QDir().mkpath(path(QStringLiteral("exp")));
        QDir().mkpath(path(QStringLiteral("in")));
        // With nothing to download, only the export side can fail. The history table below
        // replaces this choice through import.cfg.
        ImportSettings import;
        import.DownloadMode = DownloadChoice::Nothing;
        import.ImportAction = ImportActionChoice::NoneChosen;
        SettingsFiles(station)
            .main(LocalServers(station.AppDir))
            .exports({Row(QStringLiteral("gate.out"), QStringLiteral("b@x.org"))})
            .import(import);
    }
};

} // namespace

TEST(SessionStop, AStopEndsTheSessionThroughItsEndWithoutABox)
{
    StopStation t;
    const QByteArray gate = "SP X @ Y < Z $1\r\nt\r\nbody\r\n/EX\r\n";
    t.write(QStringLiteral("exp/gate.out"), gate);
    // The Stop button is pressed while the exports are being locked.
    t.view.onEvents = [&] {
        // This runs inside GOClick, so the request lands in the middle of the session. The memo
        // may still be empty at the first call, and last() must not be used on an empty list.
        if (!t.view.memo.isEmpty() && t.view.memo.last() == QStringLiteral("LOCKing FBB Exportfiles..."))
            t.sessions.stop().request();
    };
    EXPECT_EQ(GOClick(t.station, t.sessions), SessionOutcome::Deferred);

    EXPECT_TRUE(t.view.messages.isEmpty()) << "a stop asked for opens no box";
    const QStringList m = t.logMessages();
    // indexOf gives -1 for a missing line, and -1 would pass both order checks below; hence the
    // ASSERT first. In those checks a missing later line is itself -1 and fails, so they also
    // prove that the unlocking and closing lines were logged.
    const qsizetype aborted = m.indexOf(QStringLiteral("aborted by user"));
    ASSERT_GE(aborted, 0);
    EXPECT_LT(aborted, m.indexOf(QStringLiteral("UnLOCKing FBB Exportfiles...")));
    EXPECT_LT(aborted, m.indexOf(QStringLiteral("--------- D O N E -----------")));
    EXPECT_TRUE(m.filter(QStringLiteral("ERROR")).isEmpty()) << m.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(m.filter(QStringLiteral("SMTP")).isEmpty()) << "nothing is sent after the stop";
    EXPECT_EQ(t.read(QStringLiteral("exp/gate.out")), gate) << "the export file waits for the next session";
    // The stop leaves through the normal unlocking, so no lock may stay behind to block the next
    // session.
    EXPECT_TRUE(QDir(t.path(QStringLiteral("exp"))).entryList({QStringLiteral("*.lck")}, QDir::Files).isEmpty());
    EXPECT_FALSE(t.sessions.stop().requested()) << "the next session starts afresh";
    EXPECT_FALSE(t.sessions.busy());

    const QList<SessionRecord> history = ReadSessionHistory(t.station.AppDir);
    ASSERT_EQ(history.size(), 1);
    // A stop is recorded as temporary, matching the kind that StopPoint throws, because the mail
    // is still waiting.
    EXPECT_EQ(history.last().result, SessionResult::Temporary);
    EXPECT_EQ(history.last().text, QStringLiteral("aborted by user"));
}

TEST(SessionStop, StopPointRaisesOnlyWhenAsked)
{
    SessionStop stop;
    EXPECT_NO_THROW(StopPoint(stop));
    stop.request();
    try {
        StopPoint(stop);
        // FAIL returns from the test and does not throw, so the catch below sees only what
        // StopPoint raised.
        FAIL() << "no stop raised";
    } catch (const SessionStopped &stopped) {
        EXPECT_EQ(stopped.kind(), FailureKind::Temporary);
        EXPECT_EQ(stopped.exitStatus(), ExitTemporary);
    }
}

// A second session refused while one runs (its lock is there, its session.log
// is being written) leaves that session's files byte for byte as they were.
TEST(GoSession, ARefusalTouchesNoFileOfTheSessionThatRuns)
{
    // Each row sets up one obstacle, a live lock or a waiting mail.in, and gives the history text
    // expected for it.
    struct Case {
        bool lock;
        bool mailIn;
        const char *history;
    };
    const Case cases[] = {
        {true, false, "refused: export files locked"},
        {false, true, "refused: MAIL.IN not yet imported by the BBS"},
    };
    for (const Case &c : cases) {
        StopStation t;
        // Stands for the log the running session has written so far. The comparison after GOClick
        // fails if the refused session appends to it or starts it anew.
        const QByteArray running = "   Mon, 5 Jun 2000 14:05:09  123\r\nLOCKing FBB Exportfiles...\r\n";
        t.write(QStringLiteral("session.log"), running);
        if (c.lock)
            t.write(QStringLiteral("exp/gate.lck"), OwnLockLine()); // this process: alive
        if (c.mailIn)
            t.write(QStringLiteral("in/mail.in"), "SP X < Y\r\n/EX\r\n");
        EXPECT_EQ(GOClick(t.station, t.sessions), SessionOutcome::Refused);
        EXPECT_EQ(t.read(QStringLiteral("session.log")), running);
        if (c.lock) {
            EXPECT_EQ(t.read(QStringLiteral("exp/gate.lck")), OwnLockLine());
        }
        EXPECT_FALSE(t.exists(QStringLiteral("backup/01-01-01")));
        // The refusal is still logged where the sysop looks.
        EXPECT_FALSE(t.logMessages().filter(QStringLiteral("Exiting...")).isEmpty());
        const QList<SessionRecord> history = ReadSessionHistory(t.station.AppDir);
        // The refused attempt gets a history record of its own, although it must leave session.log
        // alone.
        ASSERT_EQ(history.size(), 1);
        EXPECT_EQ(history.first().result, SessionResult::Temporary);
        EXPECT_EQ(history.first().text, QString::fromLatin1(c.history));
    }
}

// The history's line says what a session did, or which server stopped it
// and what waits for the next session.
TEST(SessionHistory, TheLineNamesWhatWasDoneTheServerThatFailedAndWhatWaits)
{
    struct Case {
        const char *word; // the command-line word, "" for GO! in the window
        const char *importCfg;
        bool exportFile;
        SessionResult result;
        const char *text;
    };
    const Case cases[] = {
        {"RECEIVE", "0\r\n-1\r\n\r\n", false, SessionResult::Done, "sent 0, received 0"},
        {"", "0\r\n-1\r\n\r\n", true, SessionResult::Temporary,
         "SMTP: Connection to 127.0.0.1:1 refused - 1 archive waiting"},
        {"RECEIVE", "1\r\n2\r\n\r\n", false, SessionResult::Temporary, "POP3: Connection to 127.0.0.1:1 refused"},
    };
    for (const Case &c : cases) {
        StopStation t;
        // An empty word leaves the arguments as the station set them, which is the GO! case.
        if (*c.word)
            t.station.Arguments = QStringList{QString::fromLatin1(c.word)};
        t.write(QStringLiteral("import.cfg"), c.importCfg);
        // import.cfg must be written before this call, since GOClick works with the settings held
        // in the station.
        ReadImportSettings(t.station, t.station); // as at start-up
        if (c.exportFile)
            t.write(QStringLiteral("exp/gate.out"), "SP X @ Y < Z $1\r\nt\r\nbody\r\n/EX\r\n");
        // The outcome is not checked here; the history record has to carry the result by itself.
        GOClick(t.station, t.sessions);
        const QList<SessionRecord> history = ReadSessionHistory(t.station.AppDir);
        ASSERT_EQ(history.size(), 1) << c.text;
        EXPECT_EQ(history.last().result, c.result) << c.text;
        EXPECT_EQ(history.last().text, QString::fromLatin1(c.text));
    }
}

TEST(SessionHistory, KeepsTheNewest24OldestFirst)
{
    TestStation t;
    for (int i = 0; i < 30; ++i) {
        // Sessions end one minute apart, so number 29 ends at 00:29 and the order in the file can
        // be told from the times.
        t.clock.moment = QDateTime(QDate(2026, 12, 1), QTime(0, 0)).addSecs(60 * i);
        ASSERT_TRUE(RecordSession(t.station, i % 3 == 0 ? SessionResult::Failed : SessionResult::Done,
                                  QStringLiteral("session %1").arg(i)));
    }
    const QList<SessionRecord> history = ReadSessionHistory(t.station.AppDir);
    ASSERT_EQ(history.size(), SessionHistoryLength);
    // Of sessions 0 to 29 the newest 24 stay, so 0 to 5 are dropped and 6 comes first. As 6
    // divides by 3, its result is Failed.
    EXPECT_EQ(history.first().text, QStringLiteral("session 6"));
    EXPECT_EQ(history.last().text, QStringLiteral("session 29"));
    EXPECT_EQ(history.first().result, SessionResult::Failed);
    EXPECT_EQ(history.last().ended, QDateTime(QDate(2026, 12, 1), QTime(0, 29)));
    // One line ending per record shows that the file itself is trimmed, not just the list that is
    // read from it.
    EXPECT_EQ(t.read(QStringLiteral("history.log")).count("\r\n"), SessionHistoryLength);
}

TEST(SessionHistory, ReadsWhatItCanAndSummarises)
{
    TestStation t;
    // Three of the six lines are usable. The others lack the tabs, name an unknown result or have
    // no valid time, and each is skipped without losing the lines after it. A bare LF ending and
    // an empty text are both accepted.
    t.write(QStringLiteral("history.log"), "2026-12-22T10:42:07\tdone\tsent 3, received 5\r\n"
                                           "garbage line\r\n"
                                           "2026-12-22T10:50:00\tbroken\tan unknown class\r\n"
                                           "not-a-time\tdone\tx\r\n"
                                           "2026-12-22T11:00:00\tfailed\tSMTP 127.0.0.1:25 refused\n"
                                           "2026-12-22T11:10:00\ttemporary\t\r\n");
    const QList<SessionRecord> history = ReadSessionHistory(t.station.AppDir);
    ASSERT_EQ(history.size(), 3);
    // A finished session shows only time and text; a failed one, as in the next check, has its
    // result put before the text.
    EXPECT_EQ(SummaryLine(history.at(0)), QStringLiteral("10:42 sent 3, received 5"));
    EXPECT_EQ(SummaryLine(history.at(1)), QStringLiteral("11:00 failed: SMTP 127.0.0.1:25 refused"));
    EXPECT_EQ(history.at(2).result, SessionResult::Temporary);
    // A folder that does not exist gives an empty history, not an error.
    EXPECT_TRUE(ReadSessionHistory(t.path(QStringLiteral("nowhere"))).isEmpty());
}

TEST(SessionHistory, AMultiLineReplyStaysOneLine)
{
    TestStation t;
    // Line ends and tabs separate records and fields in history.log, so they must not survive
    // inside a text. The CR LF pair becomes one space, not two.
    ASSERT_TRUE(RecordSession(t.station, SessionResult::Failed, QStringLiteral("550 no\r\n550 such\tuser")));
    const QList<SessionRecord> history = ReadSessionHistory(t.station.AppDir);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().text, QStringLiteral("550 no 550 such user"));
}

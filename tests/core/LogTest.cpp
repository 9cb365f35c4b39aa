/*
 * Checks the time stamp format and the writing of the three log files. WriteLog sends an entry to
 * the memo, zorvik.log and session.log, while WriteConnectLog adds a single line to connect.log.
 * The station supplies a clock that stands still until a test moves it, so whole files can be
 * compared byte for byte. Other tests take a log away or make it read-only, before the first entry
 * or between entries, and catch standard error to see where the entry went. A log that fails must
 * neither raise an error nor keep the entry from the other logs.
 */
#include "core/Error.h"
#include "core/Log.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

using namespace zorvik;
using zorvik::test::TestStation;

struct StampCase {
    QDateTime moment;
    const char *expected;
};

// The fixture adds nothing of its own. It only ties the StampCase parameter to the test.
class TimeStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStampTest, FormatsDayMonthTimeAndMilliseconds)
{
    EXPECT_EQ(TimeStamp(GetParam().moment).toStdString(), GetParam().expected);
}

// The milliseconds follow two blanks and are not padded, so 7 ms prints as "7" and a full second
// as "0". The day has no leading zero either, but hours, minutes and seconds have two digits.
INSTANTIATE_TEST_SUITE_P(
    Moments, TimeStampTest,
    ::testing::Values(StampCase{QDateTime(QDate(2000, 6, 5), QTime(14, 5, 9, 123)), "Mon, 5 Jun 2000 14:05:09  123"},
                      StampCase{QDateTime(QDate(2000, 6, 5), QTime(14, 5, 9, 7)), "Mon, 5 Jun 2000 14:05:09  7"},
                      StampCase{QDateTime(QDate(2026, 12, 27), QTime(0, 0, 0, 0)), "Sun, 27 Dec 2026 00:00:00  0"},
                      StampCase{QDateTime(QDate(1999, 1, 30), QTime(23, 59, 59, 999)),
                                "Sat, 30 Jan 1999 23:59:59  999"}));

TEST(WriteLog, WritesTwoLinesToMemoAndBothLogsWithCrLf)
{
    // The clock does not move between the two calls, which is why both entries carry the same
    // stamp.
    TestStation t;
    WriteLog(t.station, QStringLiteral("Reading AutoDial Config"));
    // An empty text is still a full entry, a stamp followed by an empty line.
    WriteLog(t.station, QString());

    const QByteArray entry = "   Mon, 5 Jun 2000 14:05:09  123\r\nReading AutoDial Config\r\n"
                             "   Mon, 5 Jun 2000 14:05:09  123\r\n\r\n";
    EXPECT_EQ(t.read(QStringLiteral("zorvik.log")), entry);
    EXPECT_EQ(t.read(QStringLiteral("session.log")), entry);
    EXPECT_EQ(t.view.memo, (QStringList{QStringLiteral("   Mon, 5 Jun 2000 14:05:09  123"),
                                        QStringLiteral("Reading AutoDial Config"),
                                        QStringLiteral("   Mon, 5 Jun 2000 14:05:09  123"), QString()}));
    EXPECT_EQ(t.view.logEntries, 2);
    EXPECT_EQ(t.view.eventRuns, 0) << "a log entry runs no window events";
}

TEST(WriteLog, AppendsToExistingLogsAndKeepsEightBitText)
{
    TestStation t;
    t.write(QStringLiteral("zorvik.log"), "old\r\n");
    // The two special letters must be stored as one byte each, \xfc and \xdf. In the expected text
    // the literal is split before the final e, which would otherwise be read as part of the hex
    // escape.
    WriteLog(t.station, QStringLiteral("Gr\u00fc\u00dfe"));
    EXPECT_EQ(t.read(QStringLiteral("zorvik.log")), QByteArray("old\r\n   Mon, 5 Jun 2000 14:05:09  123\r\nGr\xfc\xdf"
                                                               "e\r\n"));
    EXPECT_EQ(t.read(QStringLiteral("session.log")), QByteArray("   Mon, 5 Jun 2000 14:05:09  123\r\nGr\xfc\xdf"
                                                                "e\r\n"));
}

TEST(WriteLog, WritesInAppDirAndLeavesTheCurrentDirectoryAlone)
{
    TestStation t;
    QTemporaryDir elsewhere;
    // With the current directory elsewhere, a log opened by its bare name would turn up in the
    // wrong folder.
    QDir::setCurrent(elsewhere.path());
    WriteLog(t.station, QStringLiteral("x"));
    WriteConnectLog(t.station, QStringLiteral("y"));
    // The canonical path is compared because the path of a temporary folder may contain a symbolic
    // link, which currentPath() shows resolved.
    EXPECT_EQ(QDir::currentPath(), QDir(elsewhere.path()).canonicalPath());
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("zorvik.log"))));
    EXPECT_TRUE(t.exists(QStringLiteral("zorvik.log")));
    EXPECT_TRUE(t.exists(QStringLiteral("connect.log")));
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("connect.log"))));
    // Goes back before the end of the test, where the temporary folder is deleted and must no
    // longer be the current one.
    QDir::setCurrent(t.station.AppDir);
}

TEST(WriteLog, AnEntryALogCannotTakeGoesToStandardErrorAndNothingRaises)
{
    struct Case {
        const char *readOnly; // the log that cannot take the entry
        bool sessionLogOpen;
    };
    // Either log may be the one that refuses, and zorvik.log is tried between sessions too, when
    // session.log is not open.
    for (const Case c : {Case{"zorvik.log", true}, Case{"session.log", true}, Case{"zorvik.log", false}}) {
        const std::string what = std::string(c.readOnly) + (c.sessionLogOpen ? " in a session" : " between sessions");
        TestStation t;
        t.station.SessionLogOpen = c.sessionLogOpen;
        t.write(QString::fromLatin1(c.readOnly), "kept\r\n");
        QFile::setPermissions(t.path(QString::fromLatin1(c.readOnly)), QFile::ReadOwner | QFile::ReadUser);
        QTemporaryFile captured;
        ASSERT_TRUE(captured.open());
        // Flushing first keeps earlier output from landing in the capture file. The saved
        // descriptor brings standard error back right after the calls, so later messages of the
        // test run are not swallowed.
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(captured.handle(), STDERR_FILENO);
        EXPECT_NO_THROW(WriteLog(t.station, QStringLiteral("entry one"))) << what;
        EXPECT_NO_THROW(WriteConnectLog(t.station, QStringLiteral("dialled"))) << what;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        // The duplicated descriptor shares its file position with this one, and the captured
        // output has moved it to the end. Without the seek the read would find nothing.
        captured.seek(0);
        const QString text = QString::fromLocal8Bit(captured.readAll());
        EXPECT_EQ(t.read(QString::fromLatin1(c.readOnly)), QByteArray("kept\r\n")) << what;
        EXPECT_TRUE(text.contains(QStringLiteral("entry one"))) << what << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.readOnly))) << what << ": " << text.toStdString();
        // The station also remembers the failure, with the name of the log, for use after the
        // call.
        EXPECT_TRUE(t.station.LogFailure.contains(QString::fromLatin1(c.readOnly))) << what;
        // The other log and the memo have the entry.
        EXPECT_EQ(t.view.memo.size(), 2) << what;
        // Wrapping the name in a QByteArray compares the characters; two plain char pointers would
        // compare addresses.
        const char *other = QByteArray(c.readOnly) == "zorvik.log" ? "session.log" : "zorvik.log";
        if (c.sessionLogOpen) {
            EXPECT_TRUE(t.read(QString::fromLatin1(other)).endsWith("entry one\r\n")) << what;
        }
        // The refusal of one log must not hold back the connect log, which is written by a call of
        // its own.
        EXPECT_TRUE(t.read(QStringLiteral("connect.log")).endsWith(" : dialled\r\n")) << what;
    }
}

// The logs stay open between entries: a log that someone else rotated,
// moved or removed in the meantime gets the next entry in a new file, one
// made read-only in the meantime gets none (it goes to standard error).
TEST(WriteLog, ALogRotatedRemovedOrMadeReadOnlyBetweenEntriesIsLookedAtAgain)
{
    TestStation t;
    const QByteArray stamp = "   Mon, 5 Jun 2000 14:05:09  123\r\n";
    // The first entry makes each log, the second goes to the log held open.
    for (int i = 0; i < 2; ++i) {
        WriteLog(t.station, QStringLiteral("one"));
        WriteConnectLog(t.station, QStringLiteral("dial one"));
    }
    // Each log meets a different fate: zorvik.log is renamed and a new file takes its name,
    // session.log is deleted, and connect.log is renamed with nothing in its place.
    ASSERT_TRUE(QFile::rename(t.path(QStringLiteral("zorvik.log")), t.path(QStringLiteral("zorvik.log.1"))));
    t.write(QStringLiteral("zorvik.log"), "made anew\r\n");
    ASSERT_TRUE(QFile::remove(t.path(QStringLiteral("session.log"))));
    ASSERT_TRUE(QFile::rename(t.path(QStringLiteral("connect.log")), t.path(QStringLiteral("connect.old"))));
    WriteLog(t.station, QStringLiteral("two"));
    WriteConnectLog(t.station, QStringLiteral("dial two"));
    // The renamed file must end with the entries from before. A log still writing through its old
    // handle would add "two" here.
    EXPECT_EQ(t.read(QStringLiteral("zorvik.log.1")), stamp + "one\r\n" + stamp + "one\r\n");
    EXPECT_EQ(t.read(QStringLiteral("zorvik.log")), "made anew\r\n" + stamp + "two\r\n");
    EXPECT_EQ(t.read(QStringLiteral("session.log")), stamp + "two\r\n");
    EXPECT_FALSE(t.read(QStringLiteral("connect.old")).contains("dial two"));
    EXPECT_EQ(t.read(QStringLiteral("connect.log")), "Mon, 5 Jun 2000 14:05:09  123 : dial two\r\n");

    // Permissions are checked when a file is opened, so a handle already open would go on taking
    // entries. The entry is refused only if the log is looked at again before the write.
    QFile::setPermissions(t.path(QStringLiteral("zorvik.log")), QFile::ReadOwner | QFile::ReadUser);
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(captured.handle(), STDERR_FILENO);
    EXPECT_NO_THROW(WriteLog(t.station, QStringLiteral("three")));
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    captured.seek(0);
    EXPECT_TRUE(captured.readAll().contains("three"));
    EXPECT_EQ(t.read(QStringLiteral("zorvik.log")), "made anew\r\n" + stamp + "two\r\n");
    // session.log takes the third entry although zorvik.log has just refused it.
    EXPECT_EQ(t.read(QStringLiteral("session.log")), stamp + "two\r\n" + stamp + "three\r\n");
    EXPECT_TRUE(t.station.LogFailure.contains(QStringLiteral("zorvik.log"))) << t.station.LogFailure.toStdString();
}

TEST(WriteConnectLog, OneLinePerEntry)
{
    TestStation t;
    WriteConnectLog(t.station, QStringLiteral("Dialing..."));
    // Moving the clock by 1000 ms turns 14:05:09 into 14:05:10 and leaves the 123 ms as they are,
    // which shows that the stamp is taken anew for each entry.
    t.clock.moment = t.clock.moment.addMSecs(1000);
    WriteConnectLog(t.station, QStringLiteral("Connected"));
    EXPECT_EQ(t.read(QStringLiteral("connect.log")), QByteArray("Mon, 5 Jun 2000 14:05:09  123 : Dialing...\r\n"
                                                                "Mon, 5 Jun 2000 14:05:10  123 : Connected\r\n"));
    // Connect entries stay out of the memo and the main log.
    EXPECT_TRUE(t.view.memo.isEmpty());
    EXPECT_FALSE(t.exists(QStringLiteral("zorvik.log")));
}

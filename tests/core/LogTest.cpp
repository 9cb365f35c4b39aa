#include "core/Error.h"
#include "core/Log.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace zorvik;
using zorvik::test::TestStation;

struct StampCase {
    QDateTime moment;
    const char *expected;
};

class TimeStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStampTest, FormatsDayMonthTimeAndMilliseconds)
{
    EXPECT_EQ(TimeStamp(GetParam().moment).toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, TimeStampTest,
    ::testing::Values(StampCase{QDateTime(QDate(2000, 6, 5), QTime(14, 5, 9, 123)), "Mon, 5 Jun 2000 14:05:09  123"},
                      StampCase{QDateTime(QDate(2000, 6, 5), QTime(14, 5, 9, 7)), "Mon, 5 Jun 2000 14:05:09  7"},
                      StampCase{QDateTime(QDate(2026, 12, 27), QTime(0, 0, 0, 0)), "Sun, 27 Dec 2026 00:00:00  0"},
                      StampCase{QDateTime(QDate(1999, 1, 30), QTime(23, 59, 59, 999)), "Sat, 30 Jan 1999 23:59:59  999"}));

TEST(WriteLog, WritesTwoLinesToMemoAndBothLogsWithCrLf)
{
    TestStation t;
    WriteLog(t.station, QStringLiteral("Reading AutoDial Config"));
    WriteLog(t.station, QString());

    const QByteArray entry = "   Mon, 5 Jun 2000 14:05:09  123\r\nReading AutoDial Config\r\n"
                             "   Mon, 5 Jun 2000 14:05:09  123\r\n\r\n";
    EXPECT_EQ(t.read(QStringLiteral("zorvik.log")), entry);
    EXPECT_EQ(t.read(QStringLiteral("session.log")), entry);
    EXPECT_EQ(t.view.memo, (QStringList{QStringLiteral("   Mon, 5 Jun 2000 14:05:09  123"),
                                        QStringLiteral("Reading AutoDial Config"),
                                        QStringLiteral("   Mon, 5 Jun 2000 14:05:09  123"), QString()}));
    EXPECT_EQ(t.view.eventRuns, 2);
}

TEST(WriteLog, AppendsToExistingLogsAndKeepsEightBitText)
{
    TestStation t;
    t.write(QStringLiteral("zorvik.log"), "old\r\n");
    WriteLog(t.station, QStringLiteral("Gr\u00fc\u00dfe"));
    EXPECT_EQ(t.read(QStringLiteral("zorvik.log")), QByteArray("old\r\n   Mon, 5 Jun 2000 14:05:09  123\r\nGr\xfc\xdf" "e\r\n"));
    EXPECT_EQ(t.read(QStringLiteral("session.log")), QByteArray("   Mon, 5 Jun 2000 14:05:09  123\r\nGr\xfc\xdf" "e\r\n"));
}

TEST(WriteLog, RestoresAppDirAsCurrentDirectory)
{
    TestStation t;
    QTemporaryDir elsewhere;
    QDir::setCurrent(elsewhere.path());
    WriteLog(t.station, QStringLiteral("x"));
    EXPECT_EQ(QDir::currentPath(), t.station.AppDir);
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(QStringLiteral("zorvik.log"))));
    EXPECT_TRUE(t.exists(QStringLiteral("zorvik.log")));
}

TEST(WriteLog, ReadOnlyMainLogCountsAsAbsentAndTheEntryFails)
{
    TestStation t;
    t.write(QStringLiteral("zorvik.log"), "kept\r\n");
    QFile::setPermissions(t.path(QStringLiteral("zorvik.log")), QFile::ReadOwner | QFile::ReadUser);
    try {
        WriteLog(t.station, QStringLiteral("entry"));
        FAIL() << "a read-only zorvik.log must make the entry fail";
    } catch (const ZorvikError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("zorvik.log"))) << error.text().toStdString();
    }
    EXPECT_EQ(t.read(QStringLiteral("zorvik.log")), QByteArray("kept\r\n"));
    // The memo lines of that entry were already added.
    EXPECT_EQ(t.view.memo.size(), 2);
}

TEST(WriteConnectLog, OneLinePerEntry)
{
    TestStation t;
    WriteConnectLog(t.station, QStringLiteral("Dialing..."));
    t.clock.moment = t.clock.moment.addMSecs(1000);
    WriteConnectLog(t.station, QStringLiteral("Connected"));
    EXPECT_EQ(t.read(QStringLiteral("connect.log")),
              QByteArray("Mon, 5 Jun 2000 14:05:09  123 : Dialing...\r\n"
                         "Mon, 5 Jun 2000 14:05:10  123 : Connected\r\n"));
    EXPECT_TRUE(t.view.memo.isEmpty());
    EXPECT_FALSE(t.exists(QStringLiteral("zorvik.log")));
}

/*
 * Checks the start-up steps that work on a station directory: keeping an oversized log aside,
 * making the working folders, reading the tray flag and testing whether a directory can be
 * written. The tests build a fresh TestStation, put files in it, call one function and then look
 * at what is on disk and in t.view.memo. A log entry takes two memo lines, a time line and then
 * its message, while the rotation notice is a single line without a time.
 */
#include "app/Startup.h"
#include "core/Log.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

// Gives the file its length with resize, so no millions of bytes have to be built in memory.
// WriteOnly empties an existing file first. ASSERT_TRUE leaves this helper alone: the calling test
// is marked as failed but goes on.
void WriteSized(TestStation &t, const QString &name, qint64 size)
{
    QFile file(t.path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

} // namespace

TEST(RotateOversizedLog, KeepsTheLogAsNameDotOneFromFiveMillionBytesOn)
{
    for (const char *name : {"zorvik.log", "connect.log"}) {
        TestStation t;
        const QString log = QString::fromLatin1(name);
        // One byte under the limit. The empty memo checked after this call also lets the later
        // comparison demand exactly one line.
        WriteSized(t, log, 4'999'999);
        RotateOversizedLog(t.station, log);
        EXPECT_TRUE(t.exists(log)) << name;
        EXPECT_TRUE(t.view.memo.isEmpty());

        // An older generation is in the way on purpose; the size check below fails if its few
        // bytes survive.
        t.write(log + QStringLiteral(".1"), "the generation before");
        WriteSized(t, log, 5'000'000);
        RotateOversizedLog(t.station, log);
        EXPECT_FALSE(t.exists(log)) << name;
        EXPECT_EQ(QFileInfo(t.path(log + QStringLiteral(".1"))).size(), 5'000'000) << "the older one is replaced";
        // arg() fills both %1 markers, so for zorvik.log the text reads "zorvik.log too big: kept
        // as zorvik.log.1, a new one is started".
        EXPECT_EQ(t.view.memo, QStringList{QStringLiteral("%1 too big: kept as %1.1, a new one is started").arg(log)});
        EXPECT_TRUE(t.shell.trashed.isEmpty()) << "a log is no sysop's deletion: no trash";
        // Memo only: the rotation is in no log file.
        EXPECT_FALSE(t.exists(QStringLiteral("session.log")));
    }
}

TEST(RotateOversizedLog, ZorvikLogIsRotatedWhileTheProgramRuns)
{
    TestStation t;
    WriteSized(t, QStringLiteral("zorvik.log"), 5'000'000);
    // The size check has to come before the append: had the line gone in first, zorvik.log.1 would
    // be larger than 5,000,000 bytes.
    WriteLog(t.station, QStringLiteral("one more line"));
    EXPECT_EQ(QFileInfo(t.path(QStringLiteral("zorvik.log.1"))).size(), 5'000'000);
    EXPECT_EQ(t.logMessages(), QStringList{QStringLiteral("one more line")}) << "the entry starts the new log";
}

TEST(RotateOversizedLog, ReadOnlyLogIsLeftAloneWhateverItsSize)
{
    TestStation t;
    WriteSized(t, QStringLiteral("zorvik.log"), 6'000'000);
    // On Unix a rename asks for write permission on the directory, not on the file, so the file's
    // mode has to be looked at for the log to stay.
    QFile::setPermissions(t.path(QStringLiteral("zorvik.log")), QFile::ReadOwner);
    RotateOversizedLog(t.station, QStringLiteral("zorvik.log"));
    EXPECT_TRUE(t.exists(QStringLiteral("zorvik.log")));
    EXPECT_TRUE(t.view.memo.isEmpty());
}

TEST(CreateWorkingDirectories, CreatesTheSixAndLogsEach)
{
    TestStation t;
    CreateWorkingDirectories(t.station);
    for (const char *name : {"atm", "workdir1", "workdir2", "backup", "mes", "mpart"})
        EXPECT_TRUE(QDir(t.path(QString::fromLatin1(name))).exists()) << name;
    const QString log = QString::fromLatin1(t.read(QStringLiteral("zorvik.log")));
    const QStringList expected = {
        QStringLiteral("Creating Directory ATM for Attachments"),
        QStringLiteral("Attachments are put in: ") + t.station.AppDir + QStringLiteral("/atm/"),
        QStringLiteral("Creating Directory WORKDIR1 for unpacked ZIP-files"),
        QStringLiteral("Creating Directory WORKDIR2 for unpacked ZIP-files (checked for duplicate names)"),
        QStringLiteral("Creating Directory BACKUP for Backup-files"),
        QStringLiteral("Creating Directory MES for Message-files"),
        QStringLiteral("Creating Directory MPART for Multipart Message-files"),
    };
    QStringList messages;
    // Starts at 1 and steps by 2 to skip the time lines. Six folders give seven messages, because
    // ATM is followed by the attachment path.
    for (int i = 1; i < t.view.memo.size(); i += 2)
        messages.append(t.view.memo.at(i));
    EXPECT_EQ(messages, expected);
    for (const QString &line : expected)
        EXPECT_TRUE(log.contains(line + QStringLiteral("\r\n"))) << line.toStdString();
}

TEST(CreateWorkingDirectories, ExistingDirectoriesStillNameTheAttachmentFolder)
{
    TestStation t;
    for (const char *name : {"atm", "workdir1", "workdir2", "backup", "mes", "mpart"})
        QDir(t.station.AppDir).mkdir(QString::fromLatin1(name));
    CreateWorkingDirectories(t.station);
    // Two lines are one entry, so no "Creating Directory" message was logged. ASSERT also guards
    // the at(1) below.
    ASSERT_EQ(t.view.memo.size(), 2);
    EXPECT_EQ(t.view.memo.at(1),
              QStringLiteral("Attachments are put in: ") + t.station.AppDir + QStringLiteral("/atm/"));
}

TEST(ReadTrayFlag, PresenceOfTaskiconStartsInTheTray)
{
    TestStation t;
    EXPECT_FALSE(ReadTrayFlag(t.station));
    t.write(QStringLiteral("taskicon"), "Do not delete this Zorvik flag-file.\r\n");
    EXPECT_TRUE(ReadTrayFlag(t.station));
    EXPECT_EQ(t.view.memo.last(), QStringLiteral("Running Zorvik as Tray icon on startup."));
}

TEST(DirectoryWritable, RefusesAMissingDirectory)
{
    TestStation t;
    EXPECT_TRUE(DirectoryWritable(t.station.AppDir));
    EXPECT_FALSE(DirectoryWritable(t.path(QStringLiteral("missing"))));
}

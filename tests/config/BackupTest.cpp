/*
 * Exercises session backups on a TestStation: opening a numbered directory for each session,
 * copying files into it and pruning old directories by the month and day in their names.
 * OpenSessionBackupDir puts its choice in session.BackupDir, which BackupFile and BackupOrFail
 * write to, so it must be filled first. BackupFile answers a failed copy with false and a memo
 * line, while BackupOrFail throws a ZorvikError. Retention is tested twice, as a plain rule that
 * is given the day, and on real directories with the station's clock fixed.
 */
#include "config/Backup.h"
#include "core/Error.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using zorvik::test::TestStation;

TEST(OpenSessionBackupDir, FourSessionsOnOneDayAndTheNinetyNinth)
{
    TestStation t;
    // The fixed day gives the names their 06-15 part; only the number after it can change between
    // sessions.
    t.clock.moment = QDateTime(QDate(2026, 6, 15), QTime(10, 0));
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        OpenSessionBackupDir(t.station, t.session);
        names.append(QFileInfo(t.session.BackupDir).fileName());
        EXPECT_TRUE(QFileInfo(t.session.BackupDir).isDir());
    }
    EXPECT_EQ(names, (QStringList{"06-15-01", "06-15-02", "06-15-03", "06-15-04"}));
    // Messages sit at the odd indexes of the memo, each after another entry, so the first two
    // messages are at 1 and 3.
    EXPECT_EQ(t.view.memo.at(1), QStringLiteral("Creating Directory BACKUP for Backup-files"));
    EXPECT_EQ(t.view.memo.at(3), QStringLiteral("Creating BACKUP-DIR : ") + t.path(QStringLiteral("backup/06-15-01")));

    // Fills the numbers by hand, padded to two digits (5 becomes 05), so that 99 is the only one
    // left.
    for (int nn = 5; nn <= 98; ++nn)
        QDir().mkpath(t.path(QStringLiteral("backup/06-15-%1").arg(nn, 2, 10, QLatin1Char('0'))));
    OpenSessionBackupDir(t.station, t.session);
    EXPECT_EQ(QFileInfo(t.session.BackupDir).fileName(), QStringLiteral("06-15-99"));
    EXPECT_TRUE(QFileInfo(t.session.BackupDir).isDir());
    // With 99 taken there is no higher two-digit number: a further session shares that directory
    // and does not fail.
    OpenSessionBackupDir(t.station, t.session);
    EXPECT_EQ(QFileInfo(t.session.BackupDir).fileName(), QStringLiteral("06-15-99"));
}

TEST(BackupFile, CopiesIntoTheSessionDirectoryOrASubdirectory)
{
    TestStation t;
    // Copies are made only with a retention above zero; the next test shows the call with the
    // station's default.
    t.station.BackupDays = 3;
    OpenSessionBackupDir(t.station, t.session);
    t.write(QStringLiteral("mes/mes00001.txt"), "message");
    t.view.memo.clear();
    EXPECT_TRUE(BackupFile(t.station, t.station, t.session, t.path(QStringLiteral("mes/mes00001.txt")),
                           QStringLiteral("mes"), QStringLiteral("mes00001.txt")));
    // The same file again: the copy and its subdirectory exist by now, and the backup must still
    // succeed and report both steps once more.
    EXPECT_TRUE(BackupFile(t.station, t.station, t.session, t.path(QStringLiteral("mes/mes00001.txt")),
                           QStringLiteral("mes"), QStringLiteral("mes00001.txt")));
    t.write(QStringLiteral("session.log"), "log");
    // An empty subdirectory name puts the copy straight into the session directory and leaves out
    // the subdir message, so three calls give five messages.
    EXPECT_TRUE(BackupFile(t.station, t.station, t.session, t.path(QStringLiteral("session.log")), QString(),
                           QStringLiteral("session.log")));

    QFile copy(t.session.BackupDir + QStringLiteral("/mes/mes00001.txt"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("message"));
    EXPECT_TRUE(QFile::exists(t.session.BackupDir + QStringLiteral("/session.log")));
    const QStringList expected{
        QStringLiteral("Creating Backup-subdir : mes"), QStringLiteral("Creating Backup of : mes00001.txt"),
        QStringLiteral("Creating Backup-subdir : mes"), QStringLiteral("Creating Backup of : mes00001.txt"),
        QStringLiteral("Creating Backup of : session.log")};
    QStringList messages;
    // Steps over the entry that comes before each message, as in the memo checks of the first
    // test.
    for (int i = 1; i < t.view.memo.size(); i += 2)
        messages.append(t.view.memo.at(i));
    EXPECT_EQ(messages, expected);
}

TEST(BackupFile, OffWithZeroDaysAndAFailedCopyIsReported)
{
    TestStation t;
    OpenSessionBackupDir(t.station, t.session);
    t.write(QStringLiteral("x.txt"), "x");
    t.view.memo.clear();
    // Backup switched off counts as success, so a caller that tests the result carries on; nothing
    // is logged and the atm folder is not made.
    EXPECT_TRUE(BackupFile(t.station, t.station, t.session, t.path(QStringLiteral("x.txt")), QStringLiteral("atm"),
                           QStringLiteral("x.txt")));
    EXPECT_TRUE(t.view.memo.isEmpty());
    EXPECT_FALSE(QFile::exists(t.session.BackupDir + QStringLiteral("/atm")));

    // One day is enough to switch copying on, so the missing source now leads to false and an
    // error line.
    t.station.BackupDays = 1;
    EXPECT_FALSE(BackupFile(t.station, t.station, t.session, t.path(QStringLiteral("missing.txt")), QString(),
                            QStringLiteral("missing.txt")));
    EXPECT_TRUE(t.view.memo.last().startsWith(QStringLiteral("ERROR: Backup of ")));
}

// One row of the retention table: keep is the K of the notes there, and name is month, day and
// session number, without a year.
struct PruneCase {
    QDate today;
    int keep;
    const char *name;
    bool deleted;
};

class BackupDirExpiredTest : public ::testing::TestWithParam<PruneCase> {};

TEST_P(BackupDirExpiredTest, RetentionRule)
{
    const PruneCase &c = GetParam();
    const QString name = QString::fromLatin1(c.name);
    // For 06-14-01, left(2) gives month 6 and mid(3, 2) gives day 14; the session number plays no
    // part in the rule.
    EXPECT_EQ(BackupDirExpired(name.left(2).toInt(), name.mid(3, 2).toInt(), c.today, c.keep), c.deleted) << c.name;
}

// When the day is above K, the limit lies in the current month: 20 - 5 = 15, so 06-14 goes, 06-15
// stays, and so does 05-25 from the month before. Otherwise it lies in the month before: 28 + 3 -
// 5 = 26 for 3 March and 31 + 2 - 5 = 28 for 2 January. Names carry no year, so the rule must also
// place months ahead of today: on 3 March 04-10 stays and 05-01 goes.
INSTANTIATE_TEST_SUITE_P(
    Examples, BackupDirExpiredTest,
    ::testing::Values(
        // 20 June, K = 5
        PruneCase{QDate(2026, 6, 20), 5, "06-14-01", true}, PruneCase{QDate(2026, 6, 20), 5, "06-15-01", false},
        PruneCase{QDate(2026, 6, 20), 5, "05-25-01", false}, PruneCase{QDate(2026, 6, 20), 5, "04-30-01", true},
        // 3 March, February of 28 days, K = 5 (L = 26)
        PruneCase{QDate(2026, 3, 3), 5, "02-25-01", true}, PruneCase{QDate(2026, 3, 3), 5, "02-26-01", false},
        PruneCase{QDate(2026, 3, 3), 5, "01-31-01", true}, PruneCase{QDate(2026, 3, 3), 5, "03-01-01", false},
        PruneCase{QDate(2026, 3, 3), 5, "04-10-01", false}, PruneCase{QDate(2026, 3, 3), 5, "05-01-01", true},
        // 2 January, K = 5 (L = 28)
        PruneCase{QDate(2027, 1, 2), 5, "12-27-01", true}, PruneCase{QDate(2027, 1, 2), 5, "12-28-01", false},
        PruneCase{QDate(2027, 1, 2), 5, "11-30-01", true}, PruneCase{QDate(2027, 1, 2), 5, "01-01-01", false},
        // K = 0 deletes everything, today's directory too
        PruneCase{QDate(2026, 6, 20), 0, "06-20-01", true}, PruneCase{QDate(2026, 6, 20), 0, "12-31-01", true}));

TEST(MonthLength, GregorianCalendar)
{
    // A century is a leap year only if 400 divides it, so 1900 has 28 days in February and 2000
    // has 29.
    EXPECT_EQ(MonthLength(2, 2024), 29);
    EXPECT_EQ(MonthLength(2, 2026), 28);
    EXPECT_EQ(MonthLength(2, 1900), 28);
    EXPECT_EQ(MonthLength(2, 2000), 29);
    EXPECT_EQ(MonthLength(12, 2026), 31);
    EXPECT_EQ(MonthLength(4, 2026), 30);
}

TEST(PruneBackups, DeletesExpiredSessionDirectoriesAndLeavesOtherEntries)
{
    TestStation t;
    t.clock.moment = QDateTime(QDate(2026, 6, 20), QTime(12, 0));
    t.station.BackupDays = 5;
    // The last two names lack the two-digit month-day-number form, so pruning must pass over them.
    for (const char *name : {"06-14-01", "06-15-01", "04-30-01", "notes", "1-2-3"})
        QDir().mkpath(t.path(QStringLiteral("backup/") + QString::fromLatin1(name)));
    // A plain file whose name starts like an expired directory has to stay, since only directories
    // are pruned.
    t.write(QStringLiteral("backup/06-01-01.txt"), "a file");
    // Puts something inside an expired directory, as removing an empty one would not show that its
    // contents go too.
    t.write(QStringLiteral("backup/06-14-01/session.log"), "old");
    PruneBackups(t.station, t.station);
    const QStringList left =
        QDir(t.path(QStringLiteral("backup"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{"06-01-01.txt", "06-15-01", "1-2-3", "notes"}));
    EXPECT_TRUE(t.shell.trashed.isEmpty()) << "retention frees the space: nothing goes to a trash";
    EXPECT_TRUE(QDir(t.shell.trashDir).isEmpty());
    EXPECT_TRUE(
        t.view.memo.contains(QStringLiteral("Deleting BACKUP DIR: ") + t.path(QStringLiteral("backup/06-14-01"))));
    // The current directory belongs to the whole process: after PruneBackups, relative paths
    // resolve inside the backup folder.
    EXPECT_EQ(QDir::currentPath(), t.path(QStringLiteral("backup")));
}

TEST(BackupOrFail, AFailedBackupIsALocalFailureAndKeepsTheSource)
{
    TestStation t;
    t.station.BackupDays = 1;
    // Set by hand in place of OpenSessionBackupDir, so the test knows the path it is about to
    // block.
    t.session.BackupDir = t.path(QStringLiteral("backup/s"));
    QDir().mkpath(t.session.BackupDir);
    t.write(QStringLiteral("gate.zip"), "archive");
    // A folder with the copy's name stands in the way, and the entry inside it keeps it from being
    // replaced like an empty one.
    QDir().mkpath(t.session.BackupDir + QStringLiteral("/gate.zip/in the way"));
    try {
        BackupOrFail(t.station, t.station, t.session, t.path(QStringLiteral("gate.zip")), QString(),
                     QStringLiteral("gate.zip"));
        FAIL() << "a backup onto a folder succeeded";
    } catch (const ZorvikError &error) {
        EXPECT_EQ(error.kind(), FailureKind::Local);
    }
    // Counted before the next call, which fails on the same obstacle; one line here means that
    // BackupOrFail does not report the failure a second time.
    EXPECT_EQ(t.view.memo.filter(QStringLiteral("ERROR: Backup of ")).size(), 1);
    EXPECT_TRUE(t.exists(QStringLiteral("gate.zip")));
    EXPECT_FALSE(BackupFile(t.station, t.station, t.session, t.path(QStringLiteral("gate.zip")), QString(),
                            QStringLiteral("gate.zip")));
    // Past the free-space reserve no backup is written either.
    t.station.ReserveMB = MaxMessageMBMax; // more than any test disk has free
    try {
        // The blocking folder is not in the way under sub, so this failure can only come from the
        // reserve.
        BackupOrFail(t.station, t.station, t.session, t.path(QStringLiteral("gate.zip")), QStringLiteral("sub"),
                     QStringLiteral("gate.zip"));
        FAIL() << "a backup past the reserve succeeded";
    } catch (const ZorvikError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("free-space reserve"))) << error.text().toStdString();
    }
    EXPECT_FALSE(QFile::exists(t.session.BackupDir + QStringLiteral("/sub/gate.zip")));
}

#include "core/Error.h"
#include "outbound/ExportLocks.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace zorvik;
using zorvik::test::TestStation;

namespace {

void Rows(Station &s, const QStringList &files)
{
    for (int i = 0; i < files.size(); ++i)
        s.ExportTable[i].ExportFile = files[i];
}

} // namespace

TEST(ExportLocks, RowsSharingAShortNameShareOneLockAndCountEach)
{
    TestStation t;
    QDir().mkpath(t.path(QStringLiteral("exp")));
    t.station.ExportDir = t.path(QStringLiteral("exp"));
    Rows(t.station, {"FWD.A", "FWD.B", "", ".hidden", "FORWARDFILE", "gate.out"});
    t.station.ExportTable[5].ExportActive = QStringLiteral("0");
    EXPECT_EQ(CountLocks(t.station), 0);
    LockExports(t.station, true);
    const QStringList locks = QDir(t.station.ExportDir).entryList(QDir::Files, QDir::Name);
    // Lower case, as the BBS names the lock beside its lower-cased export file.
    EXPECT_EQ(locks, (QStringList{"forwardf.lck", "fwd.lck", "gate.lck"}));
    EXPECT_EQ(CountLocks(t.station), 4);
    EXPECT_EQ(QFileInfo(t.station.ExportDir + QStringLiteral("/fwd.lck")).size(), 0);
    LockExports(t.station, false);
    EXPECT_TRUE(QDir(t.station.ExportDir).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(CountLocks(t.station), 0);
}

TEST(ExportLocks, LockingEmptiesAnExistingLockAndAMissingDirectoryIsAnError)
{
    TestStation t;
    t.station.ExportDir = t.path(QStringLiteral("exp"));
    Rows(t.station, {"gate.out"});
    EXPECT_THROW(LockExports(t.station, true), ZorvikError);
    QDir().mkpath(t.station.ExportDir);
    t.write(QStringLiteral("exp/gate.lck"), "stale");
    LockExports(t.station, true);
    EXPECT_EQ(t.read(QStringLiteral("exp/gate.lck")), QByteArray());
}

TEST(ExportLocks, ALockInAnotherCaseIsCountedAndRemoved)
{
    TestStation t;
    QDir().mkpath(t.path(QStringLiteral("exp")));
    t.station.ExportDir = t.path(QStringLiteral("exp"));
    Rows(t.station, {"GATE.OUT"});
    t.write(QStringLiteral("exp/GATE.lck"), "");
    EXPECT_EQ(CountLocks(t.station), 1);
    LockExports(t.station, false);
    EXPECT_TRUE(QDir(t.station.ExportDir).entryList(QDir::Files).isEmpty());
}

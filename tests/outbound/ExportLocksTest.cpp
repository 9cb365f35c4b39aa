#include "core/Error.h"
#include "core/OwnLock.h"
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
    // Each lock names this process, so a later session can tell it from the BBS's.
    EXPECT_EQ(t.read(QStringLiteral("exp/fwd.lck")), OwnLockLine());
    LockExports(t.station, false);
    EXPECT_TRUE(QDir(t.station.ExportDir).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(CountLocks(t.station), 0);
}

TEST(ExportLocks, LockingReplacesAnExistingLockAndAMissingDirectoryIsAnError)
{
    TestStation t;
    t.station.ExportDir = t.path(QStringLiteral("exp"));
    Rows(t.station, {"gate.out"});
    EXPECT_THROW(LockExports(t.station, true), ZorvikError);
    QDir().mkpath(t.station.ExportDir);
    t.write(QStringLiteral("exp/gate.lck"), "stale");
    LockExports(t.station, true);
    EXPECT_EQ(t.read(QStringLiteral("exp/gate.lck")), OwnLockLine());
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

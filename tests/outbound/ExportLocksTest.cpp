#include "core/Error.h"
#include "core/OwnLock.h"
#include "platform/Failure.h"
#include "outbound/ExportLocks.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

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
    EXPECT_EQ(CountLocks(t.station, t.station, t.station), 0);
    LockExports(t.station, t.station, t.station, true);
    const QStringList locks = QDir(t.station.ExportDir).entryList(QDir::Files, QDir::Name);
    // Lower case, as the BBS names the lock beside its lower-cased export file.
    EXPECT_EQ(locks, (QStringList{"forwardf.lck", "fwd.lck", "gate.lck"}));
    EXPECT_EQ(CountLocks(t.station, t.station, t.station), 4);
    // Each lock names this process, so a later session can tell it from the BBS's.
    EXPECT_EQ(t.read(QStringLiteral("exp/fwd.lck")), OwnLockLine());
    LockExports(t.station, t.station, t.station, false);
    EXPECT_TRUE(QDir(t.station.ExportDir).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(CountLocks(t.station, t.station, t.station), 0);
}

TEST(ExportLocks, ALockOfTheBbsIsNeverReplacedAndAMissingDirectoryIsAnError)
{
    TestStation t;
    t.station.ExportDir = t.path(QStringLiteral("exp"));
    Rows(t.station, {"gate.out"});
    EXPECT_THROW(LockExports(t.station, t.station, t.station, true), ZorvikError);
    QDir().mkpath(t.station.ExportDir);

    // The BBS still appends when the session locks: its lock stays, the
    // session fails for now and unlocking leaves the BBS's lock alone.
    t.write(QStringLiteral("exp/gate.lck"), "");
    try {
        LockExports(t.station, t.station, t.station, true);
        ADD_FAILURE() << "a lock of the BBS was taken over";
    } catch (const Failure &f) {
        EXPECT_EQ(f.kind(), FailureKind::Temporary);
        EXPECT_TRUE(f.text().contains(QStringLiteral("gate.lck"))) << f.text().toStdString();
    }
    EXPECT_EQ(t.read(QStringLiteral("exp/gate.lck")), QByteArray());
    LockExports(t.station, t.station, t.station, false);
    EXPECT_TRUE(QFileInfo::exists(t.path(QStringLiteral("exp/gate.lck"))));

    // A BBS append that ends while the session waits: the session takes the lock.
    std::thread bbs([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        QFile::remove(t.path(QStringLiteral("exp/gate.lck")));
    });
    LockExports(t.station, t.station, t.station, true);
    bbs.join();
    EXPECT_EQ(t.read(QStringLiteral("exp/gate.lck")), OwnLockLine());
}

TEST(ExportLocks, OwnLocksInAnotherCaseGoAndTooManyLocksAreAllRemoved)
{
    TestStation t;
    QDir().mkpath(t.path(QStringLiteral("exp")));
    t.station.ExportDir = t.path(QStringLiteral("exp"));
    Rows(t.station, {"GATE.OUT", "BIG.OUT"});
    t.write(QStringLiteral("exp/GATE.lck"), OwnLockLine());
    t.write(QStringLiteral("exp/big.lck"), "");
    EXPECT_EQ(CountLocks(t.station, t.station, t.station), 2);
    LockExports(t.station, t.station, t.station, false);
    EXPECT_EQ(QDir(t.station.ExportDir).entryList(QDir::Files), QStringList{"big.lck"});
    RemoveExportLocks(t.station, t.station, t.station);
    EXPECT_TRUE(QDir(t.station.ExportDir).entryList(QDir::Files).isEmpty());
}

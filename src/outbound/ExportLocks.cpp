#include "outbound/ExportLocks.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/NameCase.h"
#include "core/OwnLock.h"
#include "platform/Failure.h"
#include "config/Station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace zorvik {

QString LockFileOf(const Station &station, int row)
{
    return station.ExportDir + QStringLiteral("/") + ShortBaseName(station.ExportTable[row].ExportFile).toLower() +
           QStringLiteral(".lck");
}

namespace {

// The row's lock as it lies in ExportDir, also when an older run wrote it in another case.
QString ExistingLock(Station &station, int row)
{
    return ResolveName(station, station.ExportDir, QFileInfo(LockFileOf(station, row)).fileName());
}

// The lock is created only where none exists: a lock the BBS took since the
// session looked is the BBS's while it appends, and replacing it would let the
// BBS delete ours when it is done and write into the file during the session.
// The BBS holds its lock for the moment of one append; a lock still there
// after the wait keeps the session from the export files this time.
void CreateExportLock(const QString &path)
{
    constexpr int WaitMs = 5000;
    constexpr int StepMs = 50;
    for (int waited = 0;; waited += StepMs) {
        if (WriteOwnLock(path, true) || HeldByThisProcess(path))
            return;
        if (errno != EEXIST)
            throw ZorvikError(QStringLiteral("Cannot create lock file %1: %2")
                                  .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
        if (waited >= WaitMs)
            throw Failure(FailureKind::Temporary,
                          QStringLiteral("The BBS holds %1: its export file is left for the next session")
                              .arg(QDir::toNativeSeparators(path)));
        QThread::msleep(StepMs);
    }
}

} // namespace

void LockExports(Station &station, bool lock)
{
    for (int row = 0; row < ExportRows; ++row) {
        if (lock) {
            if (ShortBaseName(station.ExportTable[row].ExportFile).isEmpty())
                continue;
            // The lock names this process, so a later session can tell it from the BBS's.
            CreateExportLock(LockFileOf(station, row));
        } else {
            // Only what this process locked: a lock of the BBS stays.
            const QString present = ExistingLock(station, row);
            if (RegularFileExists(present) && HeldByThisProcess(present))
                QFile::remove(present);
        }
    }
}

void RemoveExportLocks(Station &station)
{
    for (int row = 0; row < ExportRows; ++row) {
        const QString present = ExistingLock(station, row);
        if (RegularFileExists(present))
            QFile::remove(present);
    }
}

int CountLocks(Station &station)
{
    int count = 0;
    for (int row = 0; row < ExportRows; ++row)
        // A lock the BBS keeps read-only for ZORVIK is a lock all the same.
        if (RegularFileExists(ExistingLock(station, row)))
            ++count;
    return count;
}

int RemoveDeadOwnExportLocks(Station &station)
{
    int removed = 0;
    for (int row = 0; row < ExportRows; ++row) {
        if (ShortBaseName(station.ExportTable[row].ExportFile).isEmpty())
            continue;
        const QString present = ExistingLock(station, row);
        if (RegularFileExists(present) && RemoveOwnDeadLock(station, present))
            ++removed;
    }
    return removed;
}

} // namespace zorvik

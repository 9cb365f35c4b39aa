#include "outbound/ExportLocks.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/NameCase.h"
#include "core/OwnLock.h"
#include "platform/Failure.h"
#include "config/ExportTable.h"
#include "config/MainSettings.h"
#include "core/StationCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

namespace zorvik {

QString LockFileOf(const MainSettings &main, const ExportSettings &exports, int row)
{
    return main.ExportDir + QStringLiteral("/") + ShortBaseName(exports.ExportTable[row].ExportFile).toLower() +
           QStringLiteral(".lck");
}

namespace {

// The row's lock as it lies in ExportDir, also when an older run wrote it in another case.
QString ExistingLock(StationCore &station, const MainSettings &main, const ExportSettings &exports, int row)
{
    return ResolveName(station, main.ExportDir, QFileInfo(LockFileOf(main, exports, row)).fileName());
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

void LockExports(StationCore &station, const MainSettings &main, const ExportSettings &exports, bool lock)
{
    for (int row = 0; row < ExportRows; ++row) {
        if (lock) {
            if (ShortBaseName(exports.ExportTable[row].ExportFile).isEmpty())
                continue;
            // The lock names this process, so a later session can tell it from the BBS's.
            CreateExportLock(LockFileOf(main, exports, row));
        } else {
            // Only what this process locked: a lock of the BBS stays.
            const QString present = ExistingLock(station, main, exports, row);
            if (RegularFileExists(present) && HeldByThisProcess(present))
                QFile::remove(present);
        }
    }
}

void RemoveExportLocks(StationCore &station, const MainSettings &main, const ExportSettings &exports)
{
    for (int row = 0; row < ExportRows; ++row) {
        const QString present = ExistingLock(station, main, exports, row);
        if (RegularFileExists(present))
            QFile::remove(present);
    }
}

int CountLocks(StationCore &station, const MainSettings &main, const ExportSettings &exports)
{
    int count = 0;
    for (int row = 0; row < ExportRows; ++row)
        // A lock the BBS keeps read-only for ZORVIK is a lock all the same.
        if (RegularFileExists(ExistingLock(station, main, exports, row)))
            ++count;
    return count;
}

int RemoveDeadOwnExportLocks(StationCore &station, const MainSettings &main, const ExportSettings &exports)
{
    int removed = 0;
    for (int row = 0; row < ExportRows; ++row) {
        if (ShortBaseName(exports.ExportTable[row].ExportFile).isEmpty())
            continue;
        const QString present = ExistingLock(station, main, exports, row);
        if (RegularFileExists(present) && RemoveOwnDeadLock(station, present))
            ++removed;
    }
    return removed;
}

} // namespace zorvik

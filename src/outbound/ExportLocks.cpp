#include "outbound/ExportLocks.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/NameCase.h"
#include "core/OwnLock.h"
#include "config/Station.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

} // namespace

void LockExports(Station &station, bool lock)
{
    for (int row = 0; row < ExportRows; ++row) {
        const QString path = LockFileOf(station, row);
        if (lock) {
            if (ShortBaseName(station.ExportTable[row].ExportFile).isEmpty())
                continue;
            // The lock names this process, so a later session can tell it from the BBS's.
            if (!WriteOwnLock(path, false))
                throw ZorvikError(QStringLiteral("Cannot create lock file %1: %2")
                                      .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
        } else {
            const QString present = ExistingLock(station, row);
            if (FileReadable(present))
                QFile::remove(present);
        }
    }
}

int CountLocks(Station &station)
{
    int count = 0;
    for (int row = 0; row < ExportRows; ++row)
        if (FileReadable(ExistingLock(station, row)))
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
        if (FileReadable(present) && RemoveOwnDeadLock(station, present))
            ++removed;
    }
    return removed;
}

} // namespace zorvik

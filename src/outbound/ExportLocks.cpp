#include "outbound/ExportLocks.h"

#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Station.h"

#include <QDir>
#include <QFile>

namespace zorvik {

QString LockFileOf(const Station &station, int row)
{
    return station.ExportDir + QStringLiteral("/") + ShortBaseName(station.ExportTable[row].ExportFile) +
           QStringLiteral(".lck");
}

void LockExports(Station &station, bool lock)
{
    for (int row = 0; row < ExportRows; ++row) {
        const QString path = LockFileOf(station, row);
        if (lock) {
            if (ShortBaseName(station.ExportTable[row].ExportFile).isEmpty())
                continue;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw ZorvikError(QStringLiteral("Cannot create lock file %1: %2")
                                      .arg(QDir::toNativeSeparators(path), file.errorString()));
        } else if (FileReadable(path)) {
            QFile::remove(path);
        }
    }
}

int CountLocks(const Station &station)
{
    int count = 0;
    for (int row = 0; row < ExportRows; ++row)
        if (FileReadable(LockFileOf(station, row)))
            ++count;
    return count;
}

} // namespace zorvik

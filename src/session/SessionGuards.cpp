/*
 * Takes the export locks for one session and gives them back. lock() notes the lock file paths
 * first, so release(), after the ordinary unlocking, can go over that list and remove what is
 * still there and held by this process.
 */
#include "session/SessionGuards.h"

#include "config/Station.h"
#include "core/FileUtils.h"
#include "core/NameCase.h"
#include "core/OwnLock.h"
#include "outbound/ExportLocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zorvik {

void ExportLockHold::lock()
{
    paths_.clear();
    for (int row = 0; row < ExportRows; ++row)
        if (!ShortBaseName(station_.ExportTable[row].ExportFile).isEmpty())
            paths_.append(LockFileOf(station_, station_, row));
    // Set before the call that may raise, so locks made by a broken-off attempt are still
    // released.
    held_ = true;
    LockExports(station_, station_, station_, true);
}

QString ExportLockHold::release() noexcept
{
    if (!held_)
        return QString();
    // Cleared first, so a later call, such as the destructor's, finds nothing to do.
    held_ = false;
    QString problem;
    try {
        LockExports(station_, station_, station_, false);
    } catch (const std::exception &error) {
        problem = QString::fromLocal8Bit(error.what());
    }
    // The rows as they were locked: a table read anew names other files.
    for (const QString &path : std::as_const(paths_)) {
        // One path that fails does not stop the others; the first problem is the one returned.
        try {
            const QString present = ResolveName(station_, QFileInfo(path).path(), QFileInfo(path).fileName());
            if (HeldByThisProcess(present) && !QFile::remove(present) && problem.isEmpty())
                problem = QStringLiteral("Cannot remove the lock file %1").arg(QDir::toNativeSeparators(present));
        } catch (const std::exception &error) {
            if (problem.isEmpty())
                problem = QString::fromLocal8Bit(error.what());
        }
    }
    return problem;
}

} // namespace zorvik

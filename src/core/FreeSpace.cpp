/*
 * Measures the free space of the volume that holds a path and refuses a write that would eat into
 * a reserve.
 */
#include "core/FreeSpace.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/statvfs.h>

namespace zorvik {

namespace {

QString Megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

qint64 FreeBytes(const QString &path)
{
    if (path.isEmpty())
        return -1;
    QString probe = QFileInfo(QDir::current().absoluteFilePath(path)).absoluteFilePath();
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            return -1;
        probe = parent;
    }
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(probe).constData(), &vfs) != 0)
        return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize; both are widened
    // before the multiplication.
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

void KeepReserve(const QString &path, qint64 reserve, qint64 more)
{
    if (reserve <= 0)
        return;
    const qint64 free = FreeBytes(path);
    // With 150 bytes free and a reserve of 100, writing 50 passes and writing 51 throws. A volume
    // that gives no answer (-1) does not block the write, and a negative `more` counts as 0.
    if (free < 0 || free - std::max<qint64>(more, 0) >= reserve)
        return;
    throw ZorvikError(QStringLiteral("The free-space reserve of %1 MB on the file system of %2 would be crossed: "
                                     "%3 MB free, %4 MB to write")
                          .arg(Megabytes(reserve), QDir::toNativeSeparators(path), Megabytes(free), Megabytes(more)));
}

} // namespace zorvik

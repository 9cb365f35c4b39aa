#include "inbound/SignedIds.h"

#include "core/Error.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace zorvik {

SignedIds::SignedIds(const QString &stationDir) : path_(stationDir + QStringLiteral("/signed.ids"))
{
    if (!QFileInfo::exists(path_))
        return;
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    while (!file.atEnd()) {
        const QByteArray id = file.readLine(256).trimmed();
        if (!id.isEmpty())
            ids_.insert(id);
    }
}

void SignedIds::record(const QByteArray &id)
{
    if (id.isEmpty() || ids_.contains(id))
        return;
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        ThrowFileError(QStringLiteral("Cannot write"), file);
    const QByteArray line = id + "\r\n";
    if (file.write(line) != line.size() || !file.flush() || ::fsync(file.handle()) != 0)
        ThrowFileError(QStringLiteral("Cannot write"), file);
    ids_.insert(id);
}

} // namespace zorvik

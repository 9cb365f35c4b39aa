/*
 * Remembers signed mails by id in two sets: those already in the file and those waiting for their
 * mail to become durable. A lookup covers both, and record() moves an id from the second to the
 * first.
 */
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

void SignedIds::hold(const QByteArray &id)
{
    if (!id.isEmpty() && !contains(id))
        waiting_.insert(id);
}

void SignedIds::record(const QList<QByteArray> &ids)
{
    QByteArray lines;
    QList<QByteArray> added;
    for (const QByteArray &id : ids) {
        // Also skips a repeat within the same call: a, a, b writes two lines.
        if (id.isEmpty() || ids_.contains(id) || added.contains(id))
            continue;
        added.append(id);
        lines += id + "\r\n";
    }
    if (added.isEmpty())
        return;
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        ThrowFileError(QStringLiteral("Cannot write"), file);
    if (file.write(lines) != lines.size() || !file.flush() || ::fsync(file.handle()) != 0)
        ThrowFileError(QStringLiteral("Cannot write"), file);
    // Memory follows only after the sync. A failed write throws before this, so the ids still
    // count as unrecorded and waiting ones keep waiting.
    for (const QByteArray &id : std::as_const(added)) {
        ids_.insert(id);
        waiting_.remove(id);
    }
}

} // namespace zorvik

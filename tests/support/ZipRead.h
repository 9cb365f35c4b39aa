#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace zorvik::test {

struct ZipEntryRead {
    QString name;
    bool compressed = false;
    QByteArray data;
};

// Every entry of an archive, read with libzip independently of the program's
// own ZIP code. Empty when the archive cannot be opened.
QList<ZipEntryRead> ReadZip(const QString &path);

} // namespace zorvik::test

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace zorvik::test {

// Writes an archive with entries named exactly as given (folder parts, "..",
// backslashes and all), with libzip independently of the program's own code.
bool WriteZip(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries);

} // namespace zorvik::test

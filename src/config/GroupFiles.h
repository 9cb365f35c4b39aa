#pragma once

#include <QString>
#include <QStringList>

namespace zorvik {

class Station;
class StationCore;

// The file "New" creates for a chosen name: ".grp" is appended unless the
// name holds it (lower case) somewhere already.
QString NewGroupFileName(const QString &chosen);

// The members of the group an export row names: AppDir + "/" + name + ".grp",
// one address a line. Lines without any character from "!" to "z" are
// skipped; the others are used as read. Raises an error when the file cannot
// be read.
QStringList ReadGroupFile(const StationCore &station, const QString &groupName);
QString GroupFilePath(const StationCore &station, const QString &groupName);

} // namespace zorvik

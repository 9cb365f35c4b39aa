#pragma once

#include <QString>
#include <QStringList>

namespace zorvik {

class StationCore;

// The configuration files in the order both commands handle them: the six
// settings files, include.txt, then every group file found in the folder.
QStringList ConfigFileNames();

// Copies each configuration file that exists into the folder (replacing),
// then the group files; a failure is shown per file and the rest goes on.
void BackupConfiguration(StationCore &station, const QString &folder);

// Copies each file back from the folder. The local file is replaced only
// once the copy has arrived whole; a failed copy leaves the local file as it was.
void RestoreConfiguration(StationCore &station, const QString &folder);

} // namespace zorvik

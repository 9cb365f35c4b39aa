#include "app/Commands.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/Station.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>

namespace zorvik {

void OpenStationFile(Station &station, const QString &name, bool createIfMissing)
{
    const QString path = station.inAppDir(name);
    if (createIfMissing && !QFileInfo::exists(path))
        WriteTextLines(path, {});
    station.shell.openWithDefaultApp(path);
}

QString ManualPath(const Station &station)
{
    return station.inAppDir(QStringLiteral("doc/index.htm"));
}

void InstallManual(Station &station)
{
    const QString path = ManualPath(station);
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Failing here only means Help has nothing to open.
    QFile::copy(QStringLiteral(":/doc/index.htm"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

QString ToggleTrayFlag(Station &station)
{
    const QString flag = station.inAppDir(QStringLiteral("taskicon"));
    QString text;
    if (FileReadable(flag)) {
        text = QString::fromLatin1(NormalCaption);
        RecycleFile(station, false, flag);
    } else {
        WriteTextLines(flag, {QStringLiteral("Do not delete this Zorvik flag-file.")});
        text = QString::fromLatin1(TrayCaption);
    }
    WriteLog(station, text);
    return text;
}

} // namespace zorvik

/*
 * Small commands on the station's files and on the manual. The manual is compared byte for byte
 * with the copy inside the program and rewritten only when they differ. The tray setting is held
 * by a flag file's presence, not by its content, so flipping it removes or writes that file.
 */
#include "app/Commands.h"

#include "core/FileUtils.h"
#include "core/Log.h"
#include "config/Station.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace zorvik {

bool OpenStationFile(Station &station, const QString &name, bool createIfMissing)
{
    const QString path = station.inAppDir(name);
    if (createIfMissing && !QFileInfo::exists(path))
        WriteTextLines(path, {});
    return station.shell.openWithDefaultApp(path);
}

QString ManualPath()
{
    // AppDataLocation is built from the application and organization names, so these must be set
    // before the first call.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/doc/index.htm");
}

QString InstallManual()
{
    const QString path = ManualPath();
    QFile inside(QStringLiteral(":/doc/index.htm"));
    if (!inside.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray manual = inside.readAll();
    QFile copy(path);
    if (copy.open(QIODevice::ReadOnly) && copy.readAll() == manual)
        return path;
    copy.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QString();
    // QSaveFile replaces the target only on commit, so a failed write leaves the previous manual
    // in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(manual) != manual.size() || !out.commit())
        return QString();
    return path;
}

QString WithMnemonic(const QString &caption)
{
    QString text = caption;
    // The search is case-sensitive: "Exit Zorvik" becomes "Exit &Zorvik", while a caption with
    // "ZORVIK" comes back unchanged.
    const qsizetype at = text.indexOf(QStringLiteral("Zorvik"));
    if (at >= 0)
        text.insert(at, QLatin1Char('&'));
    return text;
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

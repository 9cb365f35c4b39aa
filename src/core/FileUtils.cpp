#include "core/FileUtils.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/StationCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zorvik {

bool FileReadable(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    ::close(fd);
    return ok;
}

bool RecycleFile(StationCore &station, bool force, const QString &name)
{
    if (!force && !FileReadable(name))
        return false;
    const QString absolute = QDir::current().absoluteFilePath(name);
    const QFileInfo info(absolute);
    if (!info.exists() && !info.isSymLink())
        return false;
    switch (station.shell.moveToTrash(absolute)) {
    case Shell::TrashResult::Trashed:
        return true;
    case Shell::TrashResult::Failed:
        return false;
    case Shell::TrashResult::NoTrash:
        break;
    }
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(absolute).removeRecursively()
                                                           : QFile::remove(absolute);
    if (removed)
        WriteLog(station, QStringLiteral("No trash on this system: deleted ") +
                              QDir::toNativeSeparators(absolute) + QStringLiteral(" outright"));
    return removed;
}

QString ShortBaseName(const QString &fileName)
{
    QString result;
    for (const QChar c : fileName) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('.') || result.size() == 8)
            break;
        result.append(c);
    }
    return result;
}

bool DriveReady(QChar drive)
{
    const QChar upper = drive.toUpper();
    if (upper < QLatin1Char('A') || upper > QLatin1Char('Z'))
        throw ZorvikError(QStringLiteral("Not a valid drive ID"));
    return false;
}

bool VolumeReady(const QString &path)
{
    if (path.isEmpty())
        return false;
    QFileInfo info(QDir::current().absoluteFilePath(path));
    QString probe = info.absoluteFilePath();
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            return false;
        probe = parent;
    }
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(probe).constData(), &vfs) != 0)
        return false;
    return vfs.f_blocks > 0;
}

bool IsDirectory(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString TrimTrailing(const QString &text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'!' && c <= u'z')
            return text.left(i + 1);
    }
    return {};
}

void RunProgram(StationCore &station, const QString &commandLine)
{
    QStringList words = QProcess::splitCommand(commandLine);
    bool started = false;
    if (!words.isEmpty()) {
        QString program = words.takeFirst();
        if (program.endsWith(QStringLiteral(".bat"), Qt::CaseInsensitive)) {
            words.prepend(program);
            program = QStringLiteral("/bin/sh");
        }
        started = station.shell.runAndWait(program, words);
    }
    if (!started)
        WriteLog(station, QStringLiteral("Failed to run program / batch-file"));
}

} // namespace zorvik

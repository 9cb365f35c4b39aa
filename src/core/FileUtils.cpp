/*
 * Tests files and volumes, names users, deletes files, rotates logs and runs programs for the
 * station. RecycleFile and TrashFile share RemoveEntry for the deletion itself; RunProgram and
 * TrashFile report through WriteLog. WriteLog in turn calls RotateLogIfFull before it writes an
 * entry, so RotateLogIfFull must not log anything itself, or the two would call each other.
 */
#include "core/FileUtils.h"

#include "core/Error.h"
#include "core/Log.h"
#include "core/StationCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zorvik {

bool FileReadable(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(fileName);
    // O_NONBLOCK keeps the open from waiting on a device, and O_NOCTTY keeps a terminal at this
    // name from becoming the controlling one.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    // The status comes from the open descriptor, so it describes the very file that was opened.
    // The mode bits are tested as well because root can open a file that has no write bit.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    ::close(fd);
    return ok;
}

namespace {

bool RemoveEntry(const QFileInfo &info)
{
    // isDir() follows links, so the isSymLink() test is what keeps a link to a directory from
    // having its target emptied; only the link goes.
    return info.isDir() && !info.isSymLink() ? QDir(info.absoluteFilePath()).removeRecursively()
                                             : QFile::remove(info.absoluteFilePath());
}

} // namespace

bool RegularFileExists(const QString &fileName)
{
    return !fileName.isEmpty() && QFileInfo(fileName).isFile();
}

bool MayRead(const QString &fileName)
{
    return RegularFileExists(fileName) && ::access(QFile::encodeName(fileName).constData(), R_OK) == 0;
}

bool MayReadAndWrite(const QString &fileName)
{
    return RegularFileExists(fileName) && ::access(QFile::encodeName(fileName).constData(), R_OK | W_OK) == 0;
}

QString ProcessUserName()
{
    if (const passwd *user = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(user->pw_name);
    return QStringLiteral("uid %1").arg(::geteuid());
}

QString OwnerName(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    if (const passwd *user = ::getpwuid(st.st_uid))
        return QString::fromLocal8Bit(user->pw_name);
    return QStringLiteral("uid %1").arg(st.st_uid);
}

bool RecycleFile(StationCore &, bool force, const QString &name)
{
    if (name.isEmpty())
        return false;
    const QFileInfo info(QDir::current().absoluteFilePath(name));
    if (!force && !info.isFile())
        return false;
    // exists() follows links and is false for a dangling one, which isSymLink() still finds, so
    // with force such a link can be removed too.
    if (!info.exists() && !info.isSymLink())
        return false;
    return RemoveEntry(info);
}

bool TrashFile(StationCore &station, const QString &name)
{
    const QString absolute = QDir::current().absoluteFilePath(name);
    const QFileInfo info(absolute);
    if (!info.exists() && !info.isSymLink())
        return false;
    // Only NoTrash goes on to the outright deletion. After Failed the entry stays where it is,
    // since a trash exists and the sysop expects to be able to undo.
    switch (station.shell.moveToTrash(absolute)) {
    case Shell::TrashResult::Trashed: return true;
    case Shell::TrashResult::Failed: return false;
    case Shell::TrashResult::NoTrash: break;
    }
    const bool removed = RemoveEntry(info);
    if (removed)
        WriteLog(station, QStringLiteral("No trash on this system: deleted ") + QDir::toNativeSeparators(absolute) +
                              QStringLiteral(" outright"));
    return removed;
}

bool RotateLogIfFull(const QString &absolutePath)
{
    // A log of 4,999,999 bytes stays and one of 5,000,000 is rotated. The log writer compares
    // device and inode before each entry, so it notices the rename and opens a new file.
    struct stat st {};
    const QByteArray path = QFile::encodeName(absolutePath);
    // A log the sysop made read-only is kept as it is.
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < LogRotateBytes ||
        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    // rename() replaces the older generation in one step.
    return ::rename(path.constData(), (path + ".1").constData()) == 0;
}

QString ShortBaseName(const QString &fileName)
{
    QString result;
    for (const QChar c : fileName) {
        // The length is tested before appending, so a ninth character is never taken:
        // "longfilename.txt" gives "longfile", "GATE.OUT" gives "GATE" and ".profile" gives an
        // empty string.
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
    // Climbs to the nearest existing parent: with only /a present, /a/b/c is tried as /a/b/c, /a/b
    // and /a. A path that is its own parent is the root, where the loop must end.
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            return false;
        probe = parent;
    }
    struct statvfs vfs {};
    if (::statvfs(QFile::encodeName(probe).constData(), &vfs) != 0)
        return false;
    // Pseudo file systems such as /proc answer the call but report zero blocks, and so count as
    // not ready.
    return vfs.f_blocks > 0;
}

bool IsDirectory(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString TrimTrailing(const QString &text)
{
    // Scans from the end and stops at the first character to keep, so the same characters further
    // in survive: "a~b} " becomes "a~b".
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
    // An empty command line leaves started false and is logged like a program that did not start.
    if (!words.isEmpty()) {
        QString program = words.takeFirst();
        // The script becomes the first argument of the shell: "job.bat x" runs /bin/sh with
        // "job.bat" and "x".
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

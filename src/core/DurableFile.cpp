/*
 * Replaces files so that a kill leaves the target with either its old content or its whole new
 * content. DurableFile writes to a temporary, by default beside the target; commit() syncs the
 * data, renames it over the target and then syncs the folder, which puts the new name on disk.
 * CopyDurably() and CutFront() are built on it, and MoveDurably() falls back to the copy between
 * file systems. The last functions pick a permission mode for a file from its neighbours.
 */
#include "core/DurableFile.h"

#include "core/Error.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace {

const QString TemporaryPrefix = QStringLiteral(".zorvik-tmp.");

QString Reason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray Encoded(const QString &path)
{
    return QFile::encodeName(path);
}

} // namespace

// Staying in the target's folder keeps the rename inside one file system: "in/MAIL.IN" gives
// "in/.zorvik-tmp.MAIL.IN". A leftover of that name is truncated by the next open().
QString TemporaryNameFor(const QString &target)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/") + TemporaryPrefix + info.fileName();
}

bool IsOwnTemporary(const QString &fileName)
{
    return QFileInfo(fileName).fileName().startsWith(TemporaryPrefix);
}

DurableFile::DurableFile(const QString &target, const QString &temporary)
    : target_(target), temporary_(temporary.isEmpty() ? TemporaryNameFor(target) : temporary)
{
}

DurableFile::~DurableFile()
{
    if (!committed_) {
        file_.close();
        ::unlink(Encoded(temporary_).constData());
    }
}

QFile &DurableFile::open()
{
    file_.setFileName(temporary_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ThrowFileError(QStringLiteral("Cannot write"), target_, file_.errorString());
    return file_;
}

void DurableFile::write(const char *bytes, qsizetype size)
{
    errno = 0;
    if (size > 0 && file_.write(bytes, size) != size)
        ThrowFileError(QStringLiteral("Cannot write"), target_, errno != 0 ? Reason() : file_.errorString());
}

void DurableFile::commit()
{
    if (file_.isOpen()) {
        errno = 0;
        if (!file_.flush() || ::fsync(file_.handle()) != 0)
            ThrowFileError(QStringLiteral("Cannot write"), target_, errno != 0 ? Reason() : file_.errorString());
        file_.close();
    } else {
        // The temporary was closed already or written by another writer, so it is synced by name;
        // if there is none, this raises.
        SyncFile(temporary_);
    }
    if (::rename(Encoded(temporary_).constData(), Encoded(target_).constData()) != 0)
        ThrowFileError(QStringLiteral("Cannot rename"), temporary_, Reason());
    // Set before the folder sync: if that raises, the temporary's name is already gone and the
    // destructor has nothing to remove.
    committed_ = true;
    SyncDirectory(QFileInfo(target_).path());
}

void CopyDurably(const QString &source, const QString &target, const QString &temporary, int mode)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), source, in.errorString());
    DurableFile out(target, temporary);
    out.open();
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0)
            ThrowFileError(QStringLiteral("Cannot read"), source, in.errorString());
        if (got == 0)
            break;
        out.write(chunk.constData(), qsizetype(got));
    }
    // Set on the temporary, so the new file never appears under the target's name with another
    // mode; a negative mode leaves the one it was created with.
    if (mode >= 0 && ::fchmod(out.file().handle(), mode_t(mode)) != 0)
        ThrowFileError(QStringLiteral("Cannot set the mode of"), target, Reason());
    out.commit();
}

void MoveDurably(const QString &source, const QString &target)
{
    // Within one file system a rename is enough. The target's folder is synced first, so the new
    // name is on disk before the old one's removal is forced there.
    if (::rename(Encoded(source).constData(), Encoded(target).constData()) == 0) {
        SyncDirectory(QFileInfo(target).path());
        SyncDirectory(QFileInfo(source).path());
        return;
    }
    if (errno != EXDEV)
        ThrowFileError(QStringLiteral("Cannot move"), source, Reason());
    // The copy is durable before the source goes, so a kill between the two steps leaves both
    // files.
    CopyDurably(source, target);
    if (!QFile::remove(source))
        ThrowFileError(QStringLiteral("Cannot remove"), source, QStringLiteral("permission denied"));
    SyncDirectory(QFileInfo(source).path());
}

void SyncFile(const QString &path)
{
    const int fd = ::open(Encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        ThrowFileError(QStringLiteral("Cannot read"), path, Reason());
    const int result = ::fsync(fd);
    // close() may change errno, so the sync's own error is kept for the message.
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        errno = error;
        ThrowFileError(QStringLiteral("Cannot write"), path, Reason());
    }
}

void SyncDirectory(const QString &directory)
{
    const int fd = ::open(Encoded(directory.isEmpty() ? QStringLiteral(".") : directory).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        ThrowFileError(QStringLiteral("Cannot read"), directory, Reason());
    // Some file systems cannot sync a directory (EINVAL); their renames are then as safe as they get.
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL) {
        errno = error;
        ThrowFileError(QStringLiteral("Cannot write"), directory, Reason());
    }
}

void TruncateTo(const QString &path, qint64 size)
{
    if (::truncate(Encoded(path).constData(), off_t(size)) != 0)
        ThrowFileError(QStringLiteral("Cannot write"), path, Reason());
    SyncFile(path);
}

// Drops the first size bytes: with 30 of a 100-byte file, bytes 30 to 99 become the whole file.
// The old file keeps its name until commit() renames the rest over it.
void CutFront(const QString &path, qint64 size)
{
    QFile in(path);
    struct stat st {};
    if (!in.open(QIODevice::ReadOnly) || ::fstat(in.handle(), &st) != 0 || !in.seek(size))
        ThrowFileError(QStringLiteral("Cannot read"), path, in.errorString());
    DurableFile out(path);
    out.open();
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1024 * 1024);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
            ThrowFileError(QStringLiteral("Cannot read"), path, in.errorString());
        out.write(chunk);
    }
    // The temporary is a new file with its own mode, so the old permission bits are carried over
    // before the rename.
    if (::fchmod(out.file().handle(), st.st_mode & 07777) != 0)
        ThrowFileError(QStringLiteral("Cannot set the mode of"), path, Reason());
    out.commit();
}

// The first regular file by name gives the mode; -1 when there is none. The listing can include
// sockets and pipes, hence the S_ISREG check.
int ModeOfFilesIn(const QString &directory, const QStringList &except)
{
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (except.contains(entry.fileName(), Qt::CaseInsensitive) || IsOwnTemporary(entry.fileName()) ||
            entry.isSymLink())
            continue;
        struct stat st {};
        if (::stat(Encoded(entry.absoluteFilePath()).constData(), &st) == 0 && S_ISREG(st.st_mode))
            return int(st.st_mode & 07777);
    }
    return -1;
}

// Masking with 0666 drops execute and special bits: a neighbour with 0755 gives 0644. Without a
// neighbour the folder's own mode serves, so 0750 gives 0640; 0644 is used when its stat() fails.
int ModeForFolder(const QString &directory, const QStringList &except)
{
    const int mode = ModeOfFilesIn(directory, except);
    if (mode >= 0)
        return mode & 0666;
    struct stat st {};
    return ::stat(Encoded(directory).constData(), &st) == 0 ? int(st.st_mode & 0666) : 0644;
}

// The file itself is excepted, or its own mode could be taken as the pattern.
void GiveModeOfFolder(const QString &directory, const QString &file, const QStringList &except)
{
    const int mode = ModeForFolder(directory, except + QStringList{QFileInfo(file).fileName()});
    if (::chmod(Encoded(file).constData(), mode_t(mode)) != 0)
        ThrowFileError(QStringLiteral("Cannot set the mode of"), file, Reason());
}

} // namespace zorvik

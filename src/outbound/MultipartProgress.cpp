/*
 * Keeps a small text record for an export file that is being cut, so that a cut which was killed
 * can go on where it stopped. The record is one line: an offset, a part number and a fingerprint
 * of the export file up to that offset. WriteCutProgress computes the fingerprint and replaces the
 * record; ResumeCut computes it again and drops the record when the two differ, otherwise it
 * clears away the later parts and returns the position. RemoveCutProgress ends the cycle once the
 * export file has been dealt with.
 */
#include "outbound/MultipartProgress.h"

#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/StationCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace zorvik {

namespace {

constexpr qint64 TailBytes = 4096;

QString ProgressPath(const StationCore &s, const QString &exportFile)
{
    // The name starts with ".cut.", so HighestWaitingPart, which lists names that begin with the
    // export file's own name, does not take the record for a part.
    return s.inAppDir(QStringLiteral("mpart/.cut.") + exportFile);
}

// The file's identity and the digest of the bytes just before the offset.
QByteArray Fingerprint(const QString &path, qint64 offset)
{
    struct stat st {};
    // An empty result stands for every failure. It cannot match a stored fingerprint, because the
    // third word of a trimmed record is not empty.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() < offset)
        return {};
    // An offset of 10000 hashes bytes 5904 to 9999, an offset of 100 hashes bytes 0 to 99, and at
    // offset 0 only device and inode count. Bytes after the offset play no part, so a file that
    // was merely appended to still fits.
    const qint64 from = std::max<qint64>(0, offset - TailBytes);
    in.seek(from);
    const QByteArray tail = in.read(offset - from);
    if (tail.size() != offset - from)
        return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QCryptographicHash::hash(tail, QCryptographicHash::Sha256).toHex();
}

void RemovePart(StationCore &s, const QString &path)
{
    if (!QFileInfo::exists(path))
        return;
    WriteLog(s, QStringLiteral("Recovery: removing the half-written part ") + QDir::toNativeSeparators(path));
    QFile::remove(path);
}

} // namespace

CutProgress ResumeCut(StationCore &s, const QString &exportFile, const QString &exportPath)
{
    const QString record = ProgressPath(s, exportFile);
    QFile in(record);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> words = in.readAll().trimmed().split(' ');
    in.close();
    CutProgress progress;
    if (words.size() == 3) {
        progress.offset = words.at(0).toLongLong();
        progress.part = words.at(1).toInt();
    }
    if (words.size() != 3 || progress.offset < 0 || progress.part < 0 ||
        Fingerprint(exportPath, progress.offset) != words.value(2)) {
        WriteLog(s, QStringLiteral("Recovery: the record of an interrupted cut no longer fits %1; cutting it whole")
                        .arg(QDir::toNativeSeparators(exportPath)));
        RemoveCutProgress(s, exportFile);
        return {};
    }
    WriteLog(s, QStringLiteral("Recovery: resuming the cut of %1 after part %2 (byte %3)")
                    .arg(QDir::toNativeSeparators(exportPath))
                    .arg(progress.part)
                    .arg(progress.offset));
    // A later part of this cut was cut off before its record: it is cut again.
    const QString prefix = exportFile + QStringLiteral("_");
    // Stops at the first number that has neither part nor archive: with part 3 recorded and 4 and
    // 5 present, both go and the loop ends at 6.
    for (int n = progress.part + 1;; ++n) {
        const QString name = prefix + QString::number(n);
        const QString part = s.inAppDir(QStringLiteral("mpart/") + name);
        const QString archive = s.inAppDir(name + QStringLiteral(".zip"));
        if (!QFileInfo::exists(part) && !QFileInfo::exists(archive))
            break;
        RemovePart(s, part);
        RemovePart(s, archive);
    }
    SyncDirectory(s.inAppDir(QStringLiteral("mpart")));
    return progress;
}

void WriteCutProgress(const StationCore &s, const QString &exportFile, const QFile &input, const CutProgress &progress)
{
    const QByteArray fingerprint = Fingerprint(input.fileName(), progress.offset);
    // A record without a fingerprint could not be resumed, so the cut fails here instead. The file
    // was looked up again by name, not through the open input, so a file that has vanished or
    // become shorter than the offset shows up.
    if (fingerprint.isEmpty())
        ThrowFileError(QStringLiteral("Cannot read"), input.fileName(), QStringLiteral("it changed during the cut"));
    DurableFile out(ProgressPath(s, exportFile));
    out.open();
    out.write(QByteArray::number(progress.offset) + ' ' + QByteArray::number(progress.part) + ' ' + fingerprint + '\n');
    out.commit();
}

void RemoveCutProgress(const StationCore &s, const QString &exportFile)
{
    const QString record = ProgressPath(s, exportFile);
    if (QFileInfo::exists(record)) {
        QFile::remove(record);
        SyncDirectory(QFileInfo(record).path());
    }
}

} // namespace zorvik

#include "outbound/Multipart.h"

#include "core/Backup.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/NameCase.h"
#include "core/Station.h"
#include "outbound/ZipPackaging.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace zorvik {

namespace {

constexpr qint64 ReadChunk = 256 * 1024;

// Lines of an export file as bytes: a line ends at LF (a CR before it is part
// of the ending); the last line may lack an ending.
class ByteLines {
public:
    explicit ByteLines(QFile &file) : file_(file) {}

    bool atEnd()
    {
        return position_ >= buffer_.size() && !fill();
    }

    QByteArray next()
    {
        QByteArray line;
        for (;;) {
            if (position_ >= buffer_.size() && !fill())
                break;
            const char *begin = buffer_.constData() + position_;
            const qsizetype left = buffer_.size() - position_;
            const void *lf = std::memchr(begin, '\n', size_t(left));
            if (!lf) {
                line.append(begin, left);
                position_ = buffer_.size();
                continue;
            }
            const qsizetype length = static_cast<const char *>(lf) - begin;
            line.append(begin, length);
            position_ += length + 1;
            break;
        }
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }

private:
    bool fill()
    {
        buffer_ = file_.read(ReadChunk);
        position_ = 0;
        if (file_.error() != QFileDevice::NoError)
            throw ZorvikError(QStringLiteral("Cannot read %1: %2")
                                  .arg(QDir::toNativeSeparators(file_.fileName()), file_.errorString()));
        return !buffer_.isEmpty();
    }

    QFile &file_;
    QByteArray buffer_;
    qsizetype position_ = 0;
};

bool IsEndOfMessage(const QByteArray &line)
{
    return line.startsWith("/EX");
}

void Flush(QFile &part, QByteArray &pending)
{
    if (part.write(pending) != pending.size())
        throw ZorvikError(QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(part.fileName()), part.errorString()));
    pending.clear();
}

// Writes one part; returns when it is full or the export file has ended.
void WritePart(ByteLines &lines, QFile &part, qint64 limit)
{
    QByteArray pending;
    qint64 count = 0;
    do {
        const QByteArray line = lines.next();
        count += line.size();
        pending.append(line);
        pending.append("\r\n", 2);
        if (pending.size() >= ReadChunk)
            Flush(part, pending);
        if (IsEndOfMessage(line) && count >= limit)
            break;
    } while (!lines.atEnd());
    Flush(part, pending);
}

} // namespace

QStringList CutExportFile(Station &s, const QString &exportFile, const QString &exportPath, bool pack)
{
    QFile input(exportPath);
    if (!input.open(QIODevice::ReadOnly))
        throw ZorvikError(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(exportPath), input.errorString()));
    ByteLines lines(input);
    const qint64 limit = qint64(s.MultipartSizeKB) * 1024;
    int n = HighestWaitingPart(s, exportFile);
    QStringList parts;
    do {
        const QString partName = exportFile + QStringLiteral("_") + QString::number(++n);
        parts.append(partName);
        const QString partPath = s.inAppDir(QStringLiteral("mpart/") + partName);
        WriteLog(s, QStringLiteral("Creating MultiPart-file : ") + QDir::toNativeSeparators(partPath));
        QFile part(partPath);
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ZorvikError(QStringLiteral("Cannot create %1: %2").arg(QDir::toNativeSeparators(partPath), part.errorString()));
        WritePart(lines, part, limit);
        part.close();
        if (pack) {
            const QString archive = partName + QStringLiteral(".zip");
            WriteLog(s, QStringLiteral("Creating ZIP-file : ") + archive);
            AddToArchive(s, archive, partPath, partName);
        }
    } while (!lines.atEnd());
    return parts;
}

namespace {

void SplitExportFile(Station &s, const ExportRow &row, const QString &exportPath)
{
    WriteLog(s, QStringLiteral("Found Exportfile : ") + row.ExportFile);
    CutExportFile(s, row.ExportFile, exportPath, true);
    BackupFile(s, exportPath, QString(), row.ExportFile);
    WriteLog(s, QStringLiteral("Deleting Exportfile :") + QDir::toNativeSeparators(exportPath));
    RecycleFile(s, false, exportPath);
}

int PartNumber(const QString &name, const QString &prefix, const QString &suffix)
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return 0;
    bool ok = false;
    const int n = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()).toInt(&ok);
    return ok ? n : 0;
}

} // namespace

int HighestWaitingPart(const Station &s, const QString &exportFile)
{
    const QString prefix = exportFile + QStringLiteral("_");
    int highest = 0;
    for (const QString &name : QDir(s.inAppDir(QStringLiteral("mpart"))).entryList({prefix + QStringLiteral("*")}, QDir::Files))
        highest = std::max(highest, PartNumber(name, prefix, QString()));
    for (const QString &name : QDir(s.AppDir).entryList({prefix + QStringLiteral("*.zip")}, QDir::Files))
        highest = std::max(highest, PartNumber(name, prefix, QStringLiteral(".zip")));
    return highest;
}

void CreateMultipart(Station &station)
{
    WriteLog(station, QStringLiteral("** CREATING MULTIPART MESSAGES **"));
    for (const ExportRow &row : station.ExportTable) {
        if (row.ExportActive != QStringLiteral("1") || row.ExportMultipart != QStringLiteral("1"))
            continue;
        const QString path = ResolvePath(station, station.ExportDir, row.ExportFile);
        if (FileReadable(path))
            SplitExportFile(station, row, path);
    }
}

} // namespace zorvik

#include "outbound/Multipart.h"

#include "config/Backup.h"
#include "core/DurableBatch.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/FreeSpace.h"
#include "core/LineScan.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "core/NameCase.h"
#include "config/ExportTable.h"
#include "config/ExtraSettings.h"
#include "config/MainSettings.h"
#include "core/StationCore.h"
#include "outbound/MultipartProgress.h"
#include "outbound/OutboundSettings.h"
#include "outbound/ZipPackaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace zorvik {

namespace {

constexpr qint64 ReadChunk = 1024 * 1024;

// Cuts an export file into parts. Lines end at LF (a CR before it belongs to
// the ending) and are written with CR LF; runs of lines that already end in
// CR LF are written straight from the read buffer, so a BBS file is copied
// without touching each line.
class Cutter {
public:
    Cutter(StationCore &s, const ExtraSettings &extra, const QString &exportFile, QFile &input, bool pack,
           const CutProgress &progress)
        : s_(s),
          extra_(extra),
          exportFile_(exportFile),
          input_(input),
          pack_(pack),
          limit_(qint64(extra.MultipartSizeKB) * 1024),
          number_(progress.part),
          resumed_(progress.offset > 0),
          base_(progress.offset)
    {
    }

    QStringList run(qint64 *end)
    {
        // One buffer for the whole file: a line cut by the end of a read is
        // moved to its front and the next read goes behind it.
        QByteArray buffer(ReadChunk, Qt::Uninitialized);
        qsizetype kept = 0;
        bool anyByte = false;
        for (;;) {
            if (buffer.size() - kept < ReadChunk / 2)
                buffer.resize(buffer.size() * 2); // a line longer than a read
            const qint64 got = input_.read(buffer.data() + kept, buffer.size() - kept);
            if (got < 0)
                ThrowFileError(QStringLiteral("Cannot read"), input_);
            if (got == 0)
                break;
            anyByte = true;
            const qsizetype size = kept + qsizetype(got);
            const qsizetype rest = lines(QByteArray::fromRawData(buffer.constData(), size));
            base_ += rest;
            kept = size - rest;
            std::memmove(buffer.data(), buffer.constData() + rest, size_t(kept));
        }
        QByteArray carry = buffer.left(kept);
        if (!carry.isEmpty() || (!anyByte && !resumed_)) {
            // The last line without an ending (or the one empty line of an empty file).
            if (carry.endsWith('\r'))
                carry.chop(1);
            startLine();
            write(carry.constData(), carry.size());
            write("\r\n", 2);
        }
        finishPart(base_ + kept);
        commitParts();
        if (end)
            *end = base_ + kept;
        return parts_;
    }

private:
    // Handles the complete lines of a buffer; returns where the unfinished one starts.
    qsizetype lines(const QByteArray &buffer)
    {
        const char *data = buffer.constData();
        const qsizetype size = buffer.size();
        qsizetype position = 0;
        qsizetype run = 0; // start of lines that can be written as they stand
        while (position < size) {
            const void *found = std::memchr(data + position, '\n', size_t(size - position));
            if (!found)
                break;
            const qsizetype lf = static_cast<const char *>(found) - data;
            const bool crlf = lf > position && data[lf - 1] == '\r';
            const qsizetype length = lf - position - (crlf ? 1 : 0);
            startLine();
            if (!crlf) {
                write(data + run, position - run);
                write(data + position, length);
                write("\r\n", 2);
                run = lf + 1;
            }
            count_ += length;
            const bool endOfMessage = length >= 3 && std::memcmp(data + position, "/EX", 3) == 0;
            position = lf + 1;
            if (endOfMessage && count_ >= limit_) {
                write(data + run, position - run);
                run = position;
                finishPart(base_ + position);
            }
            // The CR LF lines up to the next one that ends in a bare LF or
            // starts with '/' stay in the run as they are; only their length counts.
            qsizetype lfs = 0;
            qsizetype lastLf = -1;
            FindCutEvent(data + position, size - position, &lfs, &lastLf);
            if (lfs > 0) {
                startLine();
                count_ += lastLf + 1 - 2 * lfs;
                position += lastLf + 1;
            }
        }
        write(data + run, position - run);
        return position;
    }

    // Opens the next part when a line is to be written and none is open.
    void startLine()
    {
        if (partOpen_)
            return;
        const QString name = exportFile_ + QStringLiteral("_") + QString::number(++number_);
        const QString path = s_.inAppDir(QStringLiteral("mpart/") + name);
        WriteLog(s_, QStringLiteral("Creating MultiPart-file : ") + QDir::toNativeSeparators(path));
        batch_.add(path);
        partOpen_ = true;
        parts_.append(name);
        count_ = 0;
    }

    // A run can be empty right after a part was finished: then no part is open.
    void write(const char *bytes, qsizetype size)
    {
        if (size > 0)
            batch_.write(bytes, size);
    }

    // A part is written; the parts of a batch become durable together.
    void finishPart(qint64 end)
    {
        if (!partOpen_)
            return;
        batch_.finish();
        partOpen_ = false;
        ends_.append(end);
        if (batch_.full())
            commitParts();
    }

    // The parts of the batch are whole on disk, then their archives, then
    // the record of how far the cut got: a kill anywhere resumes after the
    // last recorded part, and the parts after it are cut again.
    void commitParts()
    {
        if (batch_.isEmpty())
            return;
        batch_.commit();
        const qsizetype first = committed_;
        committed_ = parts_.size();
        qsizetype archived = first;
        try {
            for (; pack_ && archived < parts_.size(); ++archived) {
                const QString &name = parts_.at(archived);
                const QString archive = name + QStringLiteral(".zip");
                WriteLog(s_, QStringLiteral("Creating ZIP-file : ") + archive);
                if (!AddToArchive(s_, extra_, archive, s_.inAppDir(QStringLiteral("mpart/") + name), name))
                    throw ZorvikError(QStringLiteral("Cannot write the ZIP-file %1")
                                          .arg(QDir::toNativeSeparators(s_.inAppDir(archive))));
            }
        } catch (...) {
            // The parts with their archives count; the part whose archive
            // failed is left as a kill would leave it, the later ones go, and
            // all of them are cut again.
            if (archived > first)
                WriteCutProgress(s_, exportFile_, input_,
                                 {ends_.at(archived - 1), number_ - int(parts_.size() - archived)});
            for (qsizetype i = archived + 1; i < parts_.size(); ++i)
                QFile::remove(s_.inAppDir(QStringLiteral("mpart/") + parts_.at(i)));
            SyncDirectory(s_.inAppDir(QStringLiteral("mpart")));
            throw;
        }
        WriteCutProgress(s_, exportFile_, input_, {ends_.last(), number_});
    }

    StationCore &s_;
    const ExtraSettings &extra_;
    const QString exportFile_;
    QFile &input_;
    const bool pack_;
    const qint64 limit_;
    int number_;
    const bool resumed_;
    qint64 base_; // where the read buffer starts in the export file
    qint64 count_ = 0;
    DurableBatch batch_;
    bool partOpen_ = false;
    QList<qint64> ends_;      // where each part ends in the export file
    qsizetype committed_ = 0; // parts whose batch is on disk
    QStringList parts_;
};

} // namespace

QStringList CutExportFile(StationCore &s, const ExtraSettings &extra, const QString &exportFile,
                          const QString &exportPath, bool pack, qint64 *end)
{
    QFile input(exportPath);
    if (!input.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), input);
    CutProgress progress = ResumeCut(s, exportFile, exportPath);
    if (progress.part < 0) {
        progress = {0, HighestWaitingPart(s, exportFile)};
        WriteCutProgress(s, exportFile, input, progress);
    }
    if (progress.offset > 0 && !input.seek(progress.offset))
        ThrowFileError(QStringLiteral("Cannot read"), input);
    // The parts take at most what is left of the file to cut.
    KeepReserve(s.inAppDir(QStringLiteral("mpart")), extra.reserveBytes(), input.size() - progress.offset);
    return Cutter(s, extra, exportFile, input, pack, progress).run(end);
}

namespace {

void SplitExportFile(StationCore &s, const ExtraSettings &extra, const RunningSession &session, const ExportRow &row,
                     const QString &exportPath)
{
    WriteLog(s, QStringLiteral("Found Exportfile : ") + row.ExportFile);
    qint64 end = 0;
    CutExportFile(s, extra, row.ExportFile, exportPath, true, &end);
    BackupOrFail(s, extra, session, exportPath, QString(), row.ExportFile);
    // Written to after the cut read it (by a BBS that did not wait for the
    // lock): what was cut goes, the rest stays for the next session.
    if (QFileInfo(exportPath).size() > end) {
        WriteLog(s, QStringLiteral("%1 grew while it was cut; the %2 bytes cut are removed from it, the rest stays")
                        .arg(QDir::toNativeSeparators(exportPath))
                        .arg(end));
        CutFront(exportPath, end);
        RemoveCutProgress(s, row.ExportFile);
        return;
    }
    WriteLog(s, QStringLiteral("Deleting Exportfile :") + QDir::toNativeSeparators(exportPath));
    if (!RecycleFile(s, false, exportPath))
        throw ZorvikError(QStringLiteral("Cannot remove the export file %1").arg(QDir::toNativeSeparators(exportPath)));
    RemoveCutProgress(s, row.ExportFile);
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

int HighestWaitingPart(const StationCore &s, const QString &exportFile)
{
    const QString prefix = exportFile + QStringLiteral("_");
    int highest = 0;
    for (const QString &name :
         QDir(s.inAppDir(QStringLiteral("mpart"))).entryList({prefix + QStringLiteral("*")}, QDir::Files))
        highest = std::max(highest, PartNumber(name, prefix, QString()));
    for (const QString &name : QDir(s.AppDir).entryList({prefix + QStringLiteral("*.zip")}, QDir::Files))
        highest = std::max(highest, PartNumber(name, prefix, QStringLiteral(".zip")));
    return highest;
}

void CreateMultipart(StationCore &station, const OutboundSettings &settings, RunningSession &session)
{
    WriteLog(station, QStringLiteral("** CREATING MULTIPART MESSAGES **"));
    for (const ExportRow &row : settings.exports.ExportTable) {
        if (row.ExportActive != QStringLiteral("1") || row.ExportMultipart != QStringLiteral("1"))
            continue;
        const QString path = ResolvePath(station, settings.main.ExportDir, row.ExportFile);
        if (!RegularFileExists(path))
            continue;
        // The parts are cut off the front of the file: it must be writable too.
        if (!MayReadAndWrite(path)) {
            const QString text =
                QStringLiteral("The export file %1 cannot be %2 by user %3 (a multipart row cuts its "
                               "parts off the file: it needs read and write permission): its row is "
                               "skipped")
                    .arg(QDir::toNativeSeparators(path),
                         MayRead(path) ? QStringLiteral("written") : QStringLiteral("read"), ProcessUserName());
            WriteLog(station, QStringLiteral("ERROR: ") + text);
            session.noteFailure(FailureKind::Local, text);
            continue;
        }
        SplitExportFile(station, settings.extra, session, row, path);
    }
}

} // namespace zorvik

/*
 * Appends data to a target and then removes the files it came from, so that an interruption
 * neither doubles the data nor loses it. A journal record carries the state: "appending" with the
 * target's old size goes to disk before the first byte, "appended" with the sources once the data
 * is synced, and the record is removed last. FinishAppend takes up a leftover record and cuts the
 * target back or completes the removals. It must run before the next append with the same journal,
 * which overwrites that record.
 */
#include "core/AppendJournal.h"

#include "core/DurableBatch.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>
#include <unistd.h>

namespace zorvik {

namespace {

const QByteArray Appending = "appending";
const QByteArray Appended = "appended";

struct Record {
    QByteArray state;
    QString target;
    qint64 oldSize = 0;
    QStringList sources;
};

void WriteRecord(const QString &journal, const Record &record)
{
    QByteArray text = record.state + '\n' + record.target.toUtf8() + '\n' + QByteArray::number(record.oldSize) + '\n';
    for (const QString &source : record.sources)
        text += source.toUtf8() + '\n';
    DurableFile out(journal);
    out.open();
    out.write(text);
    out.commit();
}

bool ReadRecord(const QString &journal, Record *record)
{
    QFile in(journal);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // The closing newline yields an empty last piece, so a record without sources (three lines)
    // still splits into 4.
    const QList<QByteArray> lines = in.readAll().split('\n');
    // A record is written whole (through a temporary), so a short one is not ZORVIK's.
    if (lines.size() < 4 || (lines.at(0) != Appending && lines.at(0) != Appended))
        return false;
    record->state = lines.at(0);
    record->target = QString::fromUtf8(lines.at(1));
    record->oldSize = lines.at(2).toLongLong();
    for (qsizetype i = 3; i < lines.size(); ++i)
        if (!lines.at(i).isEmpty())
            record->sources.append(QString::fromUtf8(lines.at(i)));
    return true;
}

// Removing a file frees its pages in the kernel, which takes longer than
// anything else done with a source; several removals at once overlap that.
constexpr qsizetype SourcesPerRemover = 64;
constexpr qsizetype MostRemovers = 4;

void RemoveSources(StationCore &s, const QStringList &sources, bool log = true)
{
    QStringList present;
    QStringList folders;
    for (const QString &source : sources) {
        // Sources already gone are skipped, which lets recovery repeat a removal that was
        // interrupted halfway.
        if (!QFileInfo::exists(source))
            continue;
        if (log)
            WriteLog(s, QStringLiteral("Deleting file: ") + QDir::toNativeSeparators(source));
        present.append(source);
        const QString folder = QFileInfo(source).path();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // One char per file, not vector<bool>, whose packed bits threads could not write
    // independently; the shared counter hands each index to one thread.
    std::vector<char> removed(size_t(present.size()), 0);
    std::atomic<qsizetype> next{0};
    const auto remove = [&] {
        for (qsizetype i = next++; i < present.size(); i = next++) {
            try {
                // An exception leaving a thread's function would end the program, so a failure
                // only leaves the slot at 0.
                removed[size_t(i)] = RecycleFile(s, true, present.at(i)) ? 1 : 0;
            } catch (...) {
                // Stays unremoved and is named below.
            }
        }
    };
    std::vector<std::thread> removers;
    // The calling thread is one of the removers: 200 files give min(4, 3) - 1 = 2 extra threads,
    // fewer than 128 give none.
    const qsizetype more = std::min(MostRemovers, present.size() / SourcesPerRemover) - 1;
    for (qsizetype i = 0; i < more; ++i)
        removers.emplace_back(remove);
    remove();
    for (std::thread &remover : removers)
        remover.join();
    // Throwing here keeps the "appended" record, so FinishAppend can try the removals again.
    for (qsizetype i = 0; i < present.size(); ++i)
        if (!removed[size_t(i)])
            ThrowFileError(QStringLiteral("Cannot remove"), present.at(i), QStringLiteral("the trash refused it"));
    for (const QString &folder : folders)
        SyncDirectory(folder);
}

void RemoveRecord(const QString &journal)
{
    QFile::remove(journal);
    SyncDirectory(QFileInfo(journal).path());
}

} // namespace

void AppendAndConsume(StationCore &s, const QString &target, const QString &journal,
                      const std::function<void(QFile &)> &fill, const QStringList &sources, bool logRemovals)
{
    AppendAndConsume(
        s, target, journal,
        [&fill, &sources](QFile &out) {
            fill(out);
            return sources;
        },
        logRemovals);
}

void AppendAndConsume(StationCore &s, const QString &target, const QString &journal,
                      const std::function<QStringList(QFile &)> &fill, bool logRemovals)
{
    // An unfinished append is cut back whatever it carried: its record needs
    // the sources only once the append is on disk.
    Record record{Appending, target, QFileInfo::exists(target) ? QFileInfo(target).size() : 0, {}};
    WriteRecord(journal, record);
    try {
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
            ThrowFileError(QStringLiteral("Cannot write"), out);
        record.sources = fill(out);
        if (!out.flush())
            ThrowFileError(QStringLiteral("Cannot write"), out);
        AtBatchSyncPoint();
        // flush() only hands the data to the kernel; it must be on disk before the "appended"
        // record allows the sources to be deleted.
        if (::fdatasync(out.handle()) != 0)
            ThrowFileError(QStringLiteral("Cannot write"), target, QString::fromLocal8Bit(std::strerror(errno)));
        out.close();
        SyncDirectory(QFileInfo(target).path());
    } catch (...) {
        // The cut comes before the record's removal: if it throws, the record stays for
        // FinishAppend.
        if (QFileInfo::exists(target))
            TruncateTo(target, record.oldSize);
        RemoveRecord(journal);
        throw;
    }
    // From here a failure no longer undoes the append; recovery goes forward and removes the
    // sources.
    record.state = Appended;
    WriteRecord(journal, record);
    RemoveSources(s, record.sources, logRemovals);
    RemoveRecord(journal);
}

bool FinishAppend(StationCore &s, const QString &journal)
{
    Record record;
    if (!ReadRecord(journal, &record)) {
        if (QFileInfo::exists(journal))
            RemoveRecord(journal);
        return false;
    }
    const QString target = QDir::toNativeSeparators(record.target);
    if (record.state == Appending) {
        WriteLog(s, QStringLiteral(
                        "Recovery: cutting %1 back to the %2 bytes it had before an interrupted session appended to it")
                        .arg(target)
                        .arg(record.oldSize));
        // With 120 recorded, a target of 150 bytes is cut to 120; one still at 120 is left alone.
        if (QFileInfo::exists(record.target) && QFileInfo(record.target).size() > record.oldSize)
            TruncateTo(record.target, record.oldSize);
    } else {
        WriteLog(
            s,
            QStringLiteral("Recovery: %1 holds what an interrupted session added; removing its sources").arg(target));
        RemoveSources(s, record.sources);
    }
    RemoveRecord(journal);
    return true;
}

} // namespace zorvik

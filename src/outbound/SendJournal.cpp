/*
 * Keeps a text record of archives the mail server has accepted but whose local files may not yet
 * be backed up and deleted, so that an interrupted session does not send them twice. JournalSent
 * and AppendSent add an entry, FinishSent clears away the archive and the carried file, and
 * ForgetSent or ForgetAllSent then takes the entry out. After an interruption,
 * AdoptWholeSendJournal can put a completely written temporary record in place; it has to come
 * before CompleteJournalledSends, which reads only the record in place and finishes what it lists.
 */
#include "outbound/SendJournal.h"

#include "config/Backup.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/FileUtils.h"
#include "core/Log.h"
#include "core/RunningSession.h"
#include "config/ExtraSettings.h"
#include "core/StationCore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zorvik {

namespace {

// One line of the record, with the fields in this order. The digest has the form CarriedDigest
// returns, or "-" in the record when there is none.
struct Entry {
    QString archive;
    QString carried;
    QString subdirectory;
    QByteArray digest;
};

QByteArray Encode(const QString &text)
{
    // Spaces and line ends are not in the list of kept characters, so they are encoded and a line
    // can be split at its spaces: "MY FILE.zip" becomes "MY%20FILE.zip".
    return text.toUtf8().toPercentEncoding("/._-~+=:@");
}

QString Decode(const QByteArray &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

QList<Entry> ReadJournal(const StationCore &s)
{
    QList<Entry> entries;
    QFile in(SendJournalPath(s));
    if (!in.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : in.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // Only lines of four words are entries. This passes over the check line, which has three,
        // and the empty piece after the last LF.
        if (words.size() == 4)
            entries.append({Decode(words.at(0)), Decode(words.at(1)), Decode(words.at(2)), words.at(3)});
    }
    return entries;
}

QByteArray LineOf(const Entry &e)
{
    // An empty subdirectory leaves two spaces in a row, which split() reads back as an empty word,
    // so the line still has four.
    return Encode(e.archive) + ' ' + Encode(e.carried) + ' ' + Encode(e.subdirectory) + ' ' +
           (e.digest.isEmpty() ? QByteArray("-") : e.digest) + '\n';
}

// The record's last line checks it: "check SIZE SHA-256" of the bytes before
// it. A record a kill left under its temporary name is whole when its check
// holds, and then says what the server accepted as surely as the record in
// place would. Lines appended in place after it need no check: the record
// in place is the record.
QByteArray CheckLine(const QByteArray &entries)
{
    return "check " + QByteArray::number(entries.size()) + ' ' +
           QCryptographicHash::hash(entries, QCryptographicHash::Sha256).toHex() + '\n';
}

bool CheckHolds(const QByteArray &record)
{
    if (!record.endsWith('\n'))
        return false;
    // The search starts before the final LF and so finds the end of the line before the last one.
    // With a single line it finds nothing, and -1 + 1 makes the start 0.
    const qsizetype start = record.lastIndexOf('\n', record.size() - 2) + 1;
    return record.mid(start) == CheckLine(record.left(start));
}

void WriteJournal(const StationCore &s, const QList<Entry> &entries)
{
    const QString path = SendJournalPath(s);
    // No entries means no file. The directory is synced after the removal, since a power failure
    // could otherwise bring back entries that were already finished.
    if (entries.isEmpty()) {
        if (QFileInfo::exists(path)) {
            QFile::remove(path);
            SyncDirectory(s.AppDir);
        }
        return;
    }
    QByteArray text;
    for (const Entry &e : entries)
        text += LineOf(e);
    text += CheckLine(text);
    DurableFile out(path);
    out.open();
    out.write(text);
    out.commit();
}

QString Subdirectory(const QString &stored)
{
    // JournalSent and AppendSent store an empty subdirectory; a "-" in the record means the same.
    return stored == QStringLiteral("-") ? QString() : stored;
}

} // namespace

QString SendJournalPath(const StationCore &s)
{
    return s.inAppDir(QStringLiteral("send.journal"));
}

QByteArray CarriedDigest(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&in);
    // Size and hash are joined by a colon, as in "2048:" followed by the hex digits. CutSentPart
    // needs the size to know how much of a grown file to compare.
    return QByteArray::number(in.size()) + ':' + hash.result().toHex();
}

// Rewrites the whole record with the new entry last, check line included, so the entry is durable
// when this returns.
void JournalSent(const StationCore &s, const QString &archive, const QString &carried, const QByteArray &digest)
{
    QList<Entry> entries = ReadJournal(s);
    entries.append({archive, carried, QString(), digest});
    WriteJournal(s, entries);
}

void ForgetSent(const StationCore &s, const QString &archive)
{
    QList<Entry> entries = ReadJournal(s);
    // Every entry with this archive name goes, duplicates included.
    entries.removeIf([&archive](const Entry &e) { return e.archive == archive; });
    WriteJournal(s, entries);
}

// Adds one line in place instead of rewriting the record. The flush only hands it to the operating
// system: the line outlasts a kill of the process, but is sure to outlast a power failure only
// after SyncSendJournal.
void AppendSent(const StationCore &s, const QString &archive, const QString &carried, const QByteArray &digest)
{
    const QString path = SendJournalPath(s);
    QFile out(path);
    if (!out.open(QIODevice::ReadWrite | QIODevice::Append))
        ThrowFileError(QStringLiteral("Cannot write"), out);
    QByteArray line = LineOf({archive, carried, QString(), digest});
    // A line a crash cut short stays a line of its own (and is skipped).
    if (out.size() > 0) {
        char last = 0;
        // The seek serves this read alone; in append mode the write below still goes to the end.
        if (!out.seek(out.size() - 1) || !out.getChar(&last))
            ThrowFileError(QStringLiteral("Cannot read"), out);
        if (last != '\n')
            line.prepend('\n');
    }
    if (out.write(line) != line.size() || !out.flush())
        ThrowFileError(QStringLiteral("Cannot write"), out);
}

void SyncSendJournal(const StationCore &s)
{
    const QString path = SendJournalPath(s);
    if (!QFileInfo::exists(path))
        return;
    SyncFile(path);
    // AppendSent may have created the file, so its directory entry must reach the disk too.
    SyncDirectory(s.AppDir);
}

void ForgetAllSent(const StationCore &s, const QStringList &archives)
{
    QList<Entry> entries = ReadJournal(s);
    // The record is rewritten only when an entry was really removed.
    if (entries.removeIf([&archives](const Entry &e) { return archives.contains(e.archive); }) > 0)
        WriteJournal(s, entries);
}

namespace {

// The BBS appended to the carried file after it was sent (in the moment
// between a killed session's lock and the next one's): the part that was sent
// is cut off and the BBS's new messages stay, in a file of the same mode.
// False when the file does not start with what was sent.
bool CutSentPart(StationCore &s, const QString &carried, const QByteArray &digest)
{
    const qsizetype colon = digest.indexOf(':');
    bool ok = false;
    const qint64 sentSize = colon > 0 ? digest.left(colon).toLongLong(&ok) : 0;
    QFile in(carried);
    // Only a file longer than what was sent can have grown. With a digest of "300:..." and a file
    // of 500 bytes, the first 300 are hashed and, on a match, cut off, which leaves 200.
    if (!ok || sentSize <= 0 || !in.open(QIODevice::ReadOnly) || in.size() <= sentSize)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 left = sentSize;
    while (left > 0) {
        const QByteArray chunk = in.read(std::min<qint64>(left, 1024 * 1024));
        // A failed read, or a file that became shorter meanwhile, gives an empty chunk; without
        // this exit the loop would not end.
        if (chunk.isEmpty())
            return false;
        hash.addData(chunk);
        left -= chunk.size();
    }
    if (hash.result().toHex() != digest.mid(colon + 1))
        return false;
    in.close();
    CutFront(carried, sentSize);
    WriteLog(s, QStringLiteral("%1 grew after it was sent; the %2 bytes sent are removed from it, the rest stays")
                    .arg(QDir::toNativeSeparators(carried))
                    .arg(sentSize));
    return true;
}

} // namespace

// Can be repeated after a kill, because a file that is already gone is skipped. Each file is
// backed up before it is deleted, so a kill between the two steps still leaves the original.
void FinishSent(StationCore &s, const ExtraSettings &extra, const RunningSession &session, const QString &archive,
                const QString &carried, const QString &backupSubdirectory, const QByteArray &digest)
{
    const QString archivePath = s.inAppDir(archive);
    if (QFileInfo::exists(archivePath)) {
        BackupOrFail(s, extra, session, archivePath, QString(), archive);
        WriteLog(s, QStringLiteral("Deleting file : ") + archive);
        RecycleFile(s, false, archivePath);
    }
    if (!QFileInfo::exists(carried))
        return;
    // Without a digest there is nothing to compare, and the carried file is backed up and deleted
    // as it stands.
    if (!digest.isEmpty() && CarriedDigest(carried) != digest) {
        if (CutSentPart(s, carried, digest))
            return;
        WriteLog(
            s,
            QStringLiteral("WARNING: %1 changed after it was sent; it is kept").arg(QDir::toNativeSeparators(carried)));
        return;
    }
    BackupOrFail(s, extra, session, carried, backupSubdirectory, QFileInfo(carried).fileName());
    WriteLog(s, QStringLiteral("Deleting file :") + QDir::toNativeSeparators(carried));
    RecycleFile(s, false, carried);
}

bool AdoptWholeSendJournal(StationCore &s)
{
    const QString target = SendJournalPath(s);
    const QString temporary = TemporaryNameFor(target);
    QFile in(temporary);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const bool whole = CheckHolds(in.readAll());
    in.close();
    if (!whole)
        return false; // cut short: it never was the record, and recovery removes it
    WriteLog(s, QStringLiteral("Recovery: %1 was written whole before the interruption; it is the send record now")
                    .arg(QDir::toNativeSeparators(temporary)));
    // The contents must be on disk before the file takes the record's name, or a power failure
    // could leave an incomplete record in place of the old one.
    SyncFile(temporary);
    MoveDurably(temporary, target);
    return true;
}

int CompleteJournalledSends(StationCore &s, const ExtraSettings &extra, const RunningSession &session)
{
    // The list is read once before the loop, so ForgetSent can rewrite the record without
    // disturbing it.
    const QList<Entry> entries = ReadJournal(s);
    for (const Entry &e : entries) {
        WriteLog(s, QStringLiteral("Recovery: %1 was accepted by the server in an interrupted session; finishing it "
                                   "without sending it again")
                        .arg(e.archive));
        const QString carried = e.carried;
        // A carried file below mpart is a part of a cut export file; its backup goes to the mpart
        // subdirectory, whatever the entry stores.
        const bool multipart = carried.startsWith(s.inAppDir(QStringLiteral("mpart/")));
        FinishSent(s, extra, session, e.archive, carried,
                   multipart ? QStringLiteral("mpart") : Subdirectory(e.subdirectory),
                   e.digest == "-" ? QByteArray() : e.digest);
        // Forgotten only once it is finished: a kill before this point repeats FinishSent for the
        // same entry. A kill during the fourth of five entries leaves two for the next recovery.
        ForgetSent(s, e.archive);
    }
    return int(entries.size());
}

} // namespace zorvik

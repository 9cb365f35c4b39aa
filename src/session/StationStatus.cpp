/*
 * Builds the report on a station from its files, as text lines and as separate fields side by
 * side. ReadStationStatus goes through the export rows, MAIL.IN, the locks, held mail, the push
 * watches and the session history, while small helpers word single facts and, for archives and
 * locks, fill the matching struct. Lock files are gathered on the way and reported after the rows.
 * The one-line summary comes last, because it is put together from counts and texts that the
 * earlier steps collected.
 */
#include "session/StationStatus.h"

#include "config/GroupFiles.h"
#include "core/FileUtils.h"
#include "core/NameCase.h"
#include "core/OwnLock.h"
#include "config/OAuthTokenSource.h"
#include "config/Station.h"
#include "inbound/SenderCheck.h"
#include "outbound/ExportLocks.h"
#include "outbound/SendSequencesQueue.h"
#include "outbound/ZipPackaging.h"
#include "session/SessionHistory.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

namespace zorvik {

namespace {

// Whole units, rounded down: 59 minutes stay "59 min", 119 minutes give "1 h", and 48 hours are
// the first to count as days, "2 days". A moment after NOW, as when the clock was set back, gives
// "0 min".
QString Age(const QDateTime &since, const QDateTime &now)
{
    const qint64 minutes = since.secsTo(now) / 60;
    if (minutes < 60)
        return QStringLiteral("%1 min").arg(std::max<qint64>(minutes, 0));
    if (minutes < 48 * 60)
        return QStringLiteral("%1 h").arg(minutes / 60);
    return QStringLiteral("%1 days").arg(minutes / (24 * 60));
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// One queued archive or part: since when, and what the server said last.
QString QueuedLine(const Station &s, const QString &archive, const QList<QueuedArchive> &queue, const QDateTime &now,
                   QueuedStatus *queued)
{
    // An archive without a queue entry counts as waiting since its file was last modified and has
    // no server reply.
    const QFileInfo file(s.inAppDir(archive));
    QDateTime since = file.lastModified();
    QString reply;
    // The loop runs to the end, so if an archive stood in the queue twice, the later entry would
    // win.
    for (const QueuedArchive &q : queue) {
        if (q.archive == archive) {
            since = q.firstTry;
            reply = q.reply;
        }
    }
    queued->name = archive;
    queued->ageSeconds = std::max<qint64>(since.secsTo(now), 0);
    queued->lastReply = reply;
    // The first character decides: "550 unknown user" counts as refused, while "451 try later" and
    // an empty reply do not.
    queued->refused = reply.trimmed().startsWith(QLatin1Char('5'));
    QString line = QStringLiteral("  %1 (%2 bytes) queued for %3").arg(archive).arg(file.size()).arg(Age(since, now));
    if (!reply.isEmpty())
        line += QStringLiteral(", last server reply: ") + reply;
    return line;
}

QString LockLine(const QString &path, const QDateTime &now, LockStatus *lock)
{
    LockOwner owner;
    const QString age = Age(QFileInfo(path).lastModified(), now);
    lock->path = path;
    lock->zorvik = ReadLockOwner(path, &owner);
    // The owner is filled in for ZORVIK's own locks; any lock that does not read as one is put
    // down to the BBS, and the owner is not touched.
    if (!lock->zorvik)
        return QStringLiteral("Lock %1: the BBS's (%2 old)").arg(Native(path), age);
    if (OwnAndDead(path))
        return QStringLiteral("Lock %1: ZORVIK process %2, no longer running (the next session removes it)")
            .arg(Native(path))
            .arg(owner.pid);
    return QStringLiteral("Lock %1: ZORVIK process %2 on %3 (%4 old)")
        .arg(Native(path))
        .arg(owner.pid)
        .arg(owner.host, age);
}

// "2026-06-15 10:42 done: sent 3, received 5".
QString HistoryLine(const SessionRecord &record)
{
    // The three values go in through one arg call, so a "%2" inside a session's text stays text
    // and is not taken for a placeholder.
    return QStringLiteral("%1 %2%3").arg(record.ended.toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                         ResultName(record.result),
                                         record.text.isEmpty() ? QString() : QStringLiteral(": ") + record.text);
}

// " - 2 archives waiting" at the end of a session's line.
const QRegularExpression &WaitingTail()
{
    // OutcomeLine in SessionReport.cpp cuts its text with the same pattern. If the history words
    // its tail differently, both have to follow.
    static const QRegularExpression tail(QStringLiteral(" - \\d+ archives? waiting$"));
    return tail;
}

// The held list's time stamp ("Mon, 5 Jun 2000 14:05:09  123") as ISO 8601,
// or as it stands when it does not read.
QString SinceOf(const QString &stamp)
{
    // The stamp is cut at the first double blank: "Mon, 5 Jun 2000 14:05:09  123" is read without
    // its "123" and becomes "2000-06-05T14:05:09". The C locale reads the English day and month
    // names whatever language the system uses.
    const QString trimmed = stamp.section(QStringLiteral("  "), 0, 0).trimmed();
    const QDateTime moment = QLocale::c().toDateTime(trimmed, QStringLiteral("ddd, d MMM yyyy HH:mm:ss"));
    return moment.isValid() ? moment.toString(Qt::ISODate) : stamp.trimmed();
}

} // namespace

QList<HeldStatus> ReadHeldStatus(const QString &stationDir)
{
    QList<HeldStatus> held;
    for (const QString &line : HeldMailList(stationDir)) {
        const QStringList fields = line.split(QStringLiteral(" | "));
        // A line with fewer than five fields is left out here, but the text report still prints
        // it, since that takes the raw lines of the held list.
        if (fields.size() < 5)
            continue;
        HeldStatus entry;
        entry.since = SinceOf(fields.first());
        entry.from = fields.at(1);
        // A subject may hold the separator itself: it is everything between.
        entry.subject = fields.mid(2, fields.size() - 4).join(QStringLiteral(" | "));
        // Reason and file name are counted from the end, so separators in the subject do not shift
        // them. Of seven fields, numbered from 0, the subject is 2 to 4, the reason 5 and the file
        // name 6.
        entry.reason = fields.at(fields.size() - 2);
        entry.id = fields.last().trimmed();
        if (entry.id.endsWith(QStringLiteral(".eml")))
            entry.id.chop(4);
        held.append(entry);
    }
    return held;
}

StationStatus ReadStationStatus(Station &s)
{
    StationStatus status;
    // The clock is read once, so that the ages in one report are measured from the same moment.
    const QDateTime now = s.clock.now();
    const QList<QueuedArchive> queue = ReadSendQueue(s.AppDir);
    // Two rows may lead to the same archive or lock; these lists keep it from being reported
    // again.
    QStringList seenArchives;
    QStringList locks;
    for (int row = 0; row < ExportRows; ++row) {
        const ExportRow &r = s.ExportTable[row];
        if (r.ExportFile.trimmed().isEmpty())
            continue;
        QStringList rowLines;
        RowStatus rowStatus;
        rowStatus.row = row + 1;
        rowStatus.file = r.ExportFile;
        rowStatus.destination = r.ExportTo;
        const QString exportFile = ResolveName(s, s.ExportDir, r.ExportFile);
        if (QFileInfo(exportFile).isFile()) {
            rowStatus.bytesWaiting = QFileInfo(exportFile).size();
            rowLines += QStringLiteral("  export file %1: %2 bytes waiting")
                            .arg(Native(exportFile))
                            .arg(rowStatus.bytesWaiting);
        }
        QStringList archives;
        const QString single = ArchiveNameOf(r.ExportFile);
        if (QFileInfo(s.inAppDir(single)).isFile())
            archives += single;
        // Parts carry the whole export file name before the underscore: "area.out" is looked up as
        // "area.out_*.zip". They follow the single archive, sorted by name.
        archives += QDir(s.AppDir).entryList({r.ExportFile + QStringLiteral("_*.zip")}, QDir::Files, QDir::Name);
        for (const QString &archive : archives) {
            // An archive belongs to the first row that finds it. The check stands before the
            // count, so archivesWaiting takes in each archive once.
            if (seenArchives.contains(archive))
                continue;
            seenArchives += archive;
            ++status.archivesWaiting;
            QueuedStatus queued;
            rowLines += QueuedLine(s, archive, queue, now, &queued);
            rowStatus.archives.append(queued);
        }
        status.rows.append(rowStatus);
        const QString lock = ResolveName(s, s.ExportDir, QFileInfo(LockFileOf(s, s, row)).fileName());
        if (QFileInfo(lock).isFile() && !locks.contains(lock))
            locks += lock;
        // A destination without "@" is the name of a group file, which must be readable for the
        // row to be sent; a mail address needs no file.
        if (!r.ExportTo.contains(QLatin1Char('@')) && !FileReadable(GroupFilePath(s, r.ExportTo)))
            rowLines += QStringLiteral("  skipped by every session: the group file %1 cannot be read")
                            .arg(Native(GroupFilePath(s, r.ExportTo)));
        if (rowLines.isEmpty())
            rowLines += QStringLiteral("  nothing waiting");
        status.lines += QStringLiteral("Row %1: %2 -> %3").arg(row + 1).arg(r.ExportFile, r.ExportTo);
        status.lines += rowLines;
    }
    // So far just the rows have written lines, so an empty list means that no row names an export
    // file. Lines added further up would suppress this message.
    if (status.lines.isEmpty())
        status.lines += QStringLiteral("No export rows.");

    bool mailInWaiting = false;
    // Without a MAIL.IN directory there is no place to look for the file or its lock. The MAIL.IN
    // in the station directory is checked below all the same.
    if (!s.MailInDir.isEmpty()) {
        const QString mailIn = ResolveName(s, s.MailInDir, QStringLiteral("mail.in"));
        if (QFileInfo(mailIn).isFile()) {
            mailInWaiting = status.mailInWaiting = true;
            status.lines += QStringLiteral("MAIL.IN waiting for the BBS: %1 (%2 bytes, %3 old)")
                                .arg(Native(mailIn))
                                .arg(QFileInfo(mailIn).size())
                                .arg(Age(QFileInfo(mailIn).lastModified(), now));
        }
        const QString mailLock = ResolveName(s, s.MailInDir, QStringLiteral("mail.lck"));
        if (QFileInfo(mailLock).isFile())
            locks += mailLock;
    }
    // This file has not reached the BBS's directory yet, so it gets a line but leaves
    // mailInWaiting and the summary as they are.
    const QString undelivered = s.inAppDir(QStringLiteral("MAIL.IN"));
    if (QFileInfo(undelivered).isFile())
        status.lines += QStringLiteral("MAIL.IN built, waiting to be put into the MAIL.IN directory: %1 (%2 bytes)")
                            .arg(Native(undelivered))
                            .arg(QFileInfo(undelivered).size());
    for (const QString &lock : locks) {
        LockStatus lockStatus;
        status.lines += LockLine(lock, now, &lockStatus);
        status.locks.append(lockStatus);
    }
    if (locks.isEmpty())
        status.lines += QStringLiteral("No locks.");
    const QStringList held = HeldMailList(s.AppDir);
    status.held = ReadHeldStatus(s.AppDir);
    if (!held.isEmpty()) {
        status.lines +=
            QStringLiteral("Held mail (not taken in, kept in %1):").arg(Native(s.inAppDir(QStringLiteral("held"))));
        for (const QString &entry : held)
            status.lines += QStringLiteral("  ") + entry;
    }

    // What a running window or daemon that pushes says of its watches.
    const QStringList push = ReadPushStatus(s);
    status.lines += push;

    const QList<SessionRecord> history = ReadSessionHistory(s.AppDir);
    status.history = history;
    QString last;
    if (history.isEmpty()) {
        status.lines += QStringLiteral("Last session: none recorded.");
    } else {
        const SessionRecord &record = history.last();
        // The summary starts with what waits now; what waited when the
        // session ended is not said twice.
        SessionRecord shortened = record;
        shortened.text.remove(WaitingTail());
        // The shortened copy serves the summary alone; the report line below and the history list
        // show the record with its tail.
        last = SummaryLine(shortened);
        status.lines += QStringLiteral("Last session: ") + HistoryLine(record);
        // The Status tab's history marks, as text.
        status.lines += QStringLiteral("Session history (%1, oldest first):").arg(history.size());
        for (const SessionRecord &past : history)
            status.lines += QStringLiteral("  ") + HistoryLine(past);
    }

    // With no session recorded there is no last text to go by, and an empty one is passed.
    const QString signIn = SignInNeeded(s.AppDir, history.isEmpty() ? QString() : history.last().text);
    if (!signIn.isEmpty())
        status.lines += signIn;

    // The parts are joined with commas in the order they are added, for example "sign-in needed, 2
    // archives waiting, 1 mail held, last session ...". The archive count is there even when
    // nothing waits.
    QStringList summary;
    if (!signIn.isEmpty())
        summary += QStringLiteral("sign-in needed");
    summary += status.archivesWaiting == 0   ? QStringLiteral("no archives waiting")
               : status.archivesWaiting == 1 ? QStringLiteral("1 archive waiting")
                                             : QStringLiteral("%1 archives waiting").arg(status.archivesWaiting);
    if (mailInWaiting)
        summary += QStringLiteral("MAIL.IN waiting for the BBS");
    if (!held.isEmpty())
        summary += held.size() == 1 ? QStringLiteral("1 mail held") : QStringLiteral("%1 mails held").arg(held.size());
    // "push receive up, last fired 10:42:07": each watch in a few words.
    for (const QString &line : push) {
        // The line is taken apart by its wording, so a change to what ReadPushStatus writes must
        // be followed here. Its first two words name the watch, the word after "): " is the state,
        // and the second word after "last fired " is the time: "last fired 2026-06-15 10:42:07"
        // gives 10:42:07. A line without "): " yields no state and stays out of the summary.
        const QString what = line.section(QLatin1Char(' '), 0, 1).toLower();
        const QString state = line.section(QStringLiteral("): "), 1).section(QLatin1Char(' '), 0, 0);
        const QString after = line.section(QStringLiteral("last fired "), 1);
        const QString fired =
            after.startsWith(QStringLiteral("never")) ? QString() : after.section(QLatin1Char(' '), 1, 1);
        if (!state.isEmpty())
            summary += what + QLatin1Char(' ') + state +
                       (fired.isEmpty() ? QString() : QStringLiteral(", last fired ") + fired);
    }
    if (!last.isEmpty())
        summary += QStringLiteral("last session ") + last;
    status.summary = summary.join(QStringLiteral(", "));
    return status;
}

} // namespace zorvik

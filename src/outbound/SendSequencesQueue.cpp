/*
 * Keeps the record of undelivered archives as tab-separated text, with nothing cached between
 * calls. Noting a reply or forgetting an archive reads the whole file, changes the list in memory
 * and writes it all back, so a line the reader skips is gone after the next write.
 */
#include "outbound/SendSequencesQueue.h"

#include "core/StationCore.h"

#include <QFile>
#include <QSaveFile>

namespace zorvik {

namespace {

void Write(const QString &appDir, const QList<QueuedArchive> &queue)
{
    // An empty queue is stored as no file, which ReadSendQueue() reads back as an empty list.
    if (queue.isEmpty()) {
        QFile::remove(SendQueuePath(appDir));
        return;
    }
    QSaveFile file(SendQueuePath(appDir));
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const QueuedArchive &q : queue) {
        QString reply = q.reply;
        // Tabs and line breaks separate fields and records: a reply "550 no<TAB>user" left as it
        // is would give five fields, and the reader would drop the line.
        reply.replace(QLatin1Char('\t'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
        file.write((q.archive + QLatin1Char('\t') + q.firstTry.toString(Qt::ISODate) + QLatin1Char('\t') +
                    q.lastTry.toString(Qt::ISODate) + QLatin1Char('\t') + reply + QStringLiteral("\n"))
                       .toUtf8());
    }
    // Only commit() puts the new text in place; without it QSaveFile discards the text and the old
    // file stays.
    file.commit();
}

} // namespace

QString SendQueuePath(const QString &appDir)
{
    return appDir + QStringLiteral("/sendqueue.txt");
}

QList<QueuedArchive> ReadSendQueue(const QString &appDir)
{
    QList<QueuedArchive> queue;
    QFile file(SendQueuePath(appDir));
    if (!file.open(QIODevice::ReadOnly))
        return queue;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // Also skips the empty piece after the last newline, which splits into one field.
        if (fields.size() != 4 || fields[0].isEmpty())
            continue;
        QueuedArchive q{fields[0], QDateTime::fromString(fields[1], Qt::ISODate),
                        QDateTime::fromString(fields[2], Qt::ISODate), fields[3]};
        if (q.firstTry.isValid() && q.lastTry.isValid())
            queue.append(q);
    }
    return queue;
}

void NoteQueuedReply(const StationCore &station, const QString &archive, const QString &reply)
{
    QList<QueuedArchive> queue = ReadSendQueue(station.AppDir);
    const QDateTime now = station.clock.now();
    for (QueuedArchive &q : queue) {
        if (q.archive == archive) {
            // firstTry and the place in the list stay, so the waiting time still counts from the
            // first failure.
            q.lastTry = now;
            q.reply = reply;
            Write(station.AppDir, queue);
            return;
        }
    }
    queue.append({archive, now, now, reply});
    Write(station.AppDir, queue);
}

void ForgetQueuedArchive(const StationCore &station, const QString &archive)
{
    QList<QueuedArchive> queue = ReadSendQueue(station.AppDir);
    // An archive without a record causes no write.
    if (queue.removeIf([&](const QueuedArchive &q) { return q.archive == archive; }) > 0)
        Write(station.AppDir, queue);
}

} // namespace zorvik

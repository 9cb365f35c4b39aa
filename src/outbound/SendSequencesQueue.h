#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace zorvik {

class StationCore;

// What the send sequences know about an archive (or part) that is still
// queued: since when it waits and the server's last reply to it. Kept in
// "sendqueue.txt" in the station directory, one line an archive:
// "ARCHIVE<TAB>FIRST-TRY<TAB>LAST-TRY<TAB>REPLY" (ISO times).
struct QueuedArchive {
    QString archive;
    QDateTime firstTry;
    QDateTime lastTry;
    QString reply;
};

QString SendQueuePath(const QString &appDir);

// The recorded archives, in the order they were first refused; a missing
// file or a line that does not read gives none.
QList<QueuedArchive> ReadSendQueue(const QString &appDir);

// The server refused (or the connection ended on) this archive: its reply is
// kept until it is delivered. The file is replaced whole (temporary, rename);
// one that cannot be written costs the record, never the session.
void NoteQueuedReply(const StationCore &station, const QString &archive, const QString &reply);

// The archive was delivered: its record goes.
void ForgetQueuedArchive(const StationCore &station, const QString &archive);

} // namespace zorvik

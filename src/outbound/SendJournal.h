#pragma once

#include <QByteArray>
#include <QString>

namespace zorvik {

class StationCore;
struct ExtraSettings;
struct RunningSession;

// AppDir/send.journal: the archives the server accepted (250 after the final
// dot) whose backup and removal are not done yet, one line each with the file
// the archive carried and that file's digest at sending time, and a last line
// "check SIZE SHA-256" of the lines before it. Written durably right after the
// 250, so a kill afterwards never sends the archive again.
QString SendJournalPath(const StationCore &station);

// What the journal keeps of a carried file, its size and digest (empty when
// it is missing).
QByteArray CarriedDigest(const QString &path);

void JournalSent(const StationCore &station, const QString &archive, const QString &carried, const QByteArray &digest);
void ForgetSent(const StationCore &station, const QString &archive);

// For a window of messages sent without waiting: each accepted archive's line
// is added to the journal as its 250 arrives, without waiting for the disk;
// SyncSendJournal() then makes every line added so far durable at once (one
// sync per window), and ForgetAllSent() drops the finished ones in one write.
void AppendSent(const StationCore &station, const QString &archive, const QString &carried, const QByteArray &digest);
void SyncSendJournal(const StationCore &station);
void ForgetAllSent(const StationCore &station, const QStringList &archives);

// Backs up and removes an accepted archive and the file it carried (the
// carried file only while it still holds what was sent: from one the BBS
// appended to, only the part sent is cut off; one it wrote anew is kept).
// into the session's backup folder. A failed backup is a local failure and
// keeps both.
void FinishSent(StationCore &station, const ExtraSettings &extra, const RunningSession &session, const QString &archive,
                const QString &carried, const QString &backupSubdirectory, const QByteArray &digest);

// The first session-start step: a record a kill left whole under its
// temporary name (before its rename; its check line proves it whole) takes
// its place, with a log line; one cut short is left for recovery to remove.
// True when one was taken.
bool AdoptWholeSendJournal(StationCore &station);

// The session-start step: every journalled archive is finished as above
// without being sent again, one log line each. Returns how many.
int CompleteJournalledSends(StationCore &station, const ExtraSettings &extra, const RunningSession &session);

} // namespace zorvik

#pragma once

#include <QDateTime>
#include <QString>

namespace zorvik {

class StationCore;

// "Mon, 5 Jun 2000 14:05:09  123": fixed English day and month names,
// literal colons, milliseconds without leading zeros.
QString TimeStamp(const QDateTime &moment);
QString TimeStamp(const StationCore &station);

// One entry in the memo, zorvik.log and session.log: three blanks and a time
// stamp on one line, the message on the next, in the files of AppDir. It only
// logs: it runs no window events (the network waits do, so the window stays
// responsive) and leaves the current directory alone. The files stay open
// between entries and are opened again when the file at their name is
// another (rotated, moved, removed), no longer writable, or a write to it
// failed. It never raises for a file: an entry a log
// cannot take goes to standard error with the reason, and the reason is kept
// in StationCore::LogFailure.
void WriteLog(StationCore &station, const QString &message);

// The same entry in the memo and zorvik.log only: for a session that is
// refused, whose lines must not land in the session.log of one that runs.
void WriteMainLog(StationCore &station, const QString &message);

// One line "stamp : message" in connect.log.
void WriteConnectLog(StationCore &station, const QString &message);

} // namespace zorvik

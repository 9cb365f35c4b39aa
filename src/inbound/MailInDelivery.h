#pragma once

#include <QString>

namespace zorvik {

class StationCore;
struct ExtraSettings;
struct MainSettings;
struct RunningSession;

// Puts a built import file into MailInDir as mail.in under the BBS's own lock
// protocol: take mail.lck exclusively; while the BBS's mail.in (or its lock)
// is there, wait and try again, up to MailInWaitSeconds; then write a
// temporary file, flush it to disk, rename it to mail.in and free the lock.
// A waiting mail.in is never replaced. False (with a WARNING) when it never
// became free; the source then stays where it is.
bool DeliverMailIn(StationCore &station, const MainSettings &main, const ExtraSettings &extra, const QString &source);

// The temporary file a delivery writes before it renames it to mail.in.
QString MailInTemporary(const MainSettings &main);

// Removes a mail.lck that a ZORVIK process of this host and boot left when
// it died, and the temporary mail.in it was writing (each with a log line).
// The BBS's lock is never touched.
bool RemoveDeadOwnMailLock(StationCore &station, const MainSettings &main);

// AppDir/MAIL.IN.sent: the station's MAIL.IN from the moment its copy is
// whole in MailInDir as the temporary until it is backed up and removed.
// A kill before the temporary became mail.in leaves the temporary: the
// temporary is removed and MAIL.IN.sent becomes MAIL.IN again. A kill after
// it leaves no temporary: MAIL.IN.sent was delivered (FinishDelivered).
QString MailInInFlight(const StationCore &station);

// Removes a temporary mail.in no live ZORVIK is writing, and puts the
// station's MAIL.IN back. False when there was none.
bool RemoveUnfinishedMailIn(StationCore &station, const MainSettings &main);

// The delivered MAIL.IN (now MAIL.IN.sent) is backed up into the session's
// backup folder and removed; a failed backup is a local failure and keeps it.
void FinishDelivered(StationCore &station, const ExtraSettings &extra, const RunningSession &session);

} // namespace zorvik

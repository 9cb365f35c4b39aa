#pragma once

#include <QString>

namespace zorvik {

class Station;

// Puts a built import file into MailInDir as mail.in under the BBS's own lock
// protocol: take mail.lck exclusively; while the BBS's mail.in (or its lock)
// is there, wait and try again, up to MailInWaitSeconds; then write a
// temporary file, flush it to disk, rename it to mail.in and free the lock.
// A waiting mail.in is never replaced. False (with a WARNING) when it never
// became free; the source then stays where it is.
bool DeliverMailIn(Station &station, const QString &source);

// The temporary file a delivery writes before it renames it to mail.in.
QString MailInTemporary(const Station &station);

// Removes a mail.lck that a ZORVIK process of this host and boot left when
// it died, and the temporary mail.in it was writing (each with a log line).
// The BBS's lock is never touched.
bool RemoveDeadOwnMailLock(Station &station);

} // namespace zorvik

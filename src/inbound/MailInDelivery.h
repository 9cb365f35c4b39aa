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

} // namespace zorvik

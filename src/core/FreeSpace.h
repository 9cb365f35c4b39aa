#pragma once

#include <QString>

namespace zorvik {

// The bytes a user may still write on the volume holding the path (or its
// nearest existing parent); -1 when the volume does not answer.
qint64 FreeBytes(const QString &path);

// The free-space reserve: a write of `more` bytes into the path may not leave
// the volume with less than `reserve` bytes free, so a full station or BBS
// file system is a clear local failure before it is a broken file.
// A reserve of 0 (or below) keeps nothing back. Raises a local failure that
// names the reserve, the volume and what is left.
void KeepReserve(const QString &path, qint64 reserve, qint64 more = 0);

} // namespace zorvik

#pragma once

#include <QString>

namespace zorvik {

// The sysop's answers to held mail, without a window:
// --held lists it (ID, since, sender, subject, reason; exit 0);
// --release ID takes it in: its saved attachments go into atm/, where the
// next session imports them as it imports a partner's, and it leaves the
// held list; --drop ID deletes it from held/ (the backup of the session that
// held it keeps its copy) and it leaves the held list. Both log what they
// did in zorvik.log and exit 0, or 1 (with the reason) when the ID is not
// held or its files cannot be moved.
int RunHeldList(const QString &stationDir);
int RunReleaseHeld(const QString &stationDir, const QString &id);
int RunDropHeld(const QString &stationDir, const QString &id);

} // namespace zorvik

#pragma once

#include <QString>

namespace zorvik {

class StationCore;

// The one folder of the station directory that holds what a session is still
// building or fetching (a mail as it comes from the server, a message being
// built, an attachment unpacked for a check). It lies on the station's own
// file system, so nothing goes to the system's temporary folder, and
// everything in it is a leftover once no session runs.
QString WorkFolder(const StationCore &station);
// The folder, made when missing. Raises a local failure naming it.
QString OpenWorkFolder(const StationCore &station);
// A file of the work folder (made when missing).
QString WorkFile(const StationCore &station, const QString &name);

// The session-start step: removes whatever the work folder holds, one log
// line naming what went. The number of entries removed.
int EmptyWorkFolder(StationCore &station);

} // namespace zorvik

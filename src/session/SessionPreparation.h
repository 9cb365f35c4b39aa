#pragma once

#include <QString>

namespace zorvik {

class Station;

// Runs NAME (before.bat, after.bat) from the station directory when there is
// one, saying so in the log.
void RunBatchFile(Station &station, const QString &name);

// The settings files a session's stages read, read again from disk (a tab or
// an editor may have saved one since the last read): autodial.cfg,
// zorvik.cfg, export.cfg, report.cfg.
void ReadSessionSettings(Station &station);

// What comes before packing, whoever starts the session (GO, the command
// line, the scheduler at a fixed time or an interval): before.bat when there
// is one, the Status page, and the settings read again.
void PrepareSession(Station &station);

} // namespace zorvik

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zorvik {

class StationCore;

// The small settings files of a station (zorvik.cfg, export.cfg, import.cfg,
// extra.cfg, report.cfg, autodial.cfg) are read and written one way; each
// keeps its own lines: 8-bit text, one value a line, CR LF.

// The lines of the file NAME in the station directory; nothing when there is
// no file that can be read. Raises when a readable file cannot be read whole.
// announce: the log line written before a file that is there is read.
std::optional<QStringList> ReadSettingsFile(StationCore &station, const QString &name,
                                            const QString &announce = QString());

// Writes the file NAME afresh with these lines, durably: a crash or a full
// disk leaves the old file or the whole new one, never a part, and the file
// keeps its permissions. A read-only file is not overwritten.
void WriteSettingsFile(const StationCore &station, const QString &name, const QStringList &lines);

} // namespace zorvik

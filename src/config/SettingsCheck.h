#pragma once

#include "platform/Failure.h"

#include <QList>
#include <optional>

namespace zorvik {

class Station;

// Every settings file of the station directory read as the session would
// read it (zorvik.cfg, export.cfg, import.cfg, extra.cfg, report.cfg,
// autodial.cfg, the group files the export rows name, partners.cfg,
// station.key and oauth.cfg) and the time limits of ZORVIK_TIME_LIMITS, without changing
// the station or any file. Each problem is a settings failure whose text is
// "FILE:LINE: what was expected". A missing optional file keeps its default
// and is no problem.
QList<Failure> SettingsProblems(const Station &station);

// Whether the station fetches mail: the download mode of import.cfg as the
// check reads it, or the station's own when the file has none.
bool StationReceives(const Station &station);

// What is wrong with single rows of export.cfg (a flag neither 0 nor 1, no
// destination, a group file that cannot be read or names nobody), among
// SettingsProblems too. A session skips such a row with its reason and runs
// the rest; --check-config lists it with the other problems.
QList<Failure> ExportRowProblems(const Station &station);

// The first problem a session cannot run with (SettingsProblems without the
// export rows' own), or nothing when every file can be used.
std::optional<Failure> CheckSettings(const Station &station);

// The two BBS directories of zorvik.cfg that every session needs.
enum class BbsDirectory { MailIn, Export };

// What the session's message box calls it: "mailin-DIR" or "Export-DIR".
QString BbsDirectoryName(BbsDirectory which);

// A problem ("zorvik.cfg:LINE: ...") when the value cannot name the
// directory: fewer than 4 characters, as in a station never set up.
std::optional<Failure> BbsDirectoryProblem(BbsDirectory which, const QString &value);

// Both directories as zorvik.cfg holds them, in the order of their lines;
// a missing zorvik.cfg holds neither.
QList<Failure> BbsDirectoryProblems(const Station &station);

} // namespace zorvik

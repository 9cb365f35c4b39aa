#pragma once

#include "platform/Failure.h"

#include <QList>
#include <optional>

namespace zorvik {

class StationCore;
struct ImportSettings;

// What a look at the station finds, sorted by what each fault stops.
struct StationCheck {
    // A station-wide settings file or line that cannot be used: no session
    // can run (exit status 3), a daemon does not start.
    QList<Failure> stationWide;
    // An export row that cannot be used (export.cfg, its group file): that
    // row is skipped, the others run.
    QList<Failure> rows;
    // The settings can be used but the machine is not ready for them yet: a
    // directory missing or not writable, an export file ZORVIK may not read.
    // Sessions fail with 1 until it is; a daemon starts and says so.
    QList<Failure> environment;

    // Both kinds of settings problems, in the order the files are read.
    QList<Failure> settings() const;
};

// Every settings file of the station directory read as the session would
// read it (zorvik.cfg, export.cfg, import.cfg, extra.cfg, report.cfg,
// autodial.cfg, the group files the export rows name, partners.cfg,
// station.key and oauth.cfg) and the time limits of ZORVIK_TIME_LIMITS, then the
// directories and export files they name, without changing the station or
// any file. Each settings problem is a settings failure whose text is
// "FILE:LINE: what the line means and what was found"; an environment
// problem is a local failure naming the path and what it lacks. A missing
// optional file keeps its default and is no problem.
StationCheck CheckStation(const StationCore &station, const ImportSettings &imports);

// The settings problems of CheckStation (station-wide and rows), without
// looking at the machine.
QList<Failure> SettingsProblems(const StationCore &station, const ImportSettings &imports);

// Whether the station fetches mail: the download mode of import.cfg as the
// check reads it, or the one of `imports` when the file has none (as in
// every check below, where it decides whether a POP3 server is needed).
bool StationReceives(const StationCore &station, const ImportSettings &imports);

// What is wrong with single rows of export.cfg (a flag neither 0 nor 1, no
// destination, a group file that cannot be read or names nobody), among
// SettingsProblems too. A session skips such a row with its reason and runs
// the rest; --check-config lists it with the other problems.
QList<Failure> ExportRowProblems(const StationCore &station);

// The first problem a session cannot run with (SettingsProblems without the
// export rows' own), or nothing when every file can be used.
std::optional<Failure> CheckSettings(const StationCore &station, const ImportSettings &imports);

// The two BBS directories of zorvik.cfg that every session needs.
enum class BbsDirectory { MailIn, Export };

// What the session's message box calls it: "mailin-DIR" or "Export-DIR".
QString BbsDirectoryName(BbsDirectory which);

// A problem ("zorvik.cfg:LINE: ...") when the value cannot name the
// directory: fewer than 4 characters, as in a station never set up.
std::optional<Failure> BbsDirectoryProblem(BbsDirectory which, const QString &value);

// Both directories as zorvik.cfg holds them, in the order of their lines;
// a missing zorvik.cfg holds neither.
QList<Failure> BbsDirectoryProblems(const StationCore &station);

} // namespace zorvik

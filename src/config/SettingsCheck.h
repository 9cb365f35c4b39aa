#pragma once

#include "platform/Failure.h"

#include <QList>
#include <optional>

namespace zorvik {

class Station;

// Every settings file of the station directory read as the session would
// read it (zorvik.cfg, export.cfg, import.cfg, extra.cfg, report.cfg,
// autodial.cfg, the group files the export rows name, partners.cfg and
// station.key), without changing
// the station or any file. Each problem is a settings failure whose text is
// "FILE:LINE: what was expected". A missing optional file keeps its default
// and is no problem.
QList<Failure> SettingsProblems(const Station &station);

// The first of them, or nothing when every file can be used.
std::optional<Failure> CheckSettings(const Station &station);

} // namespace zorvik

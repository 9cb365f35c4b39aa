#pragma once

#include <QString>

namespace zorvik {

class StationCore;

// What import.cfg leaves undone, as the sysop reads it: never saved (the
// station fetches nothing), mail fetched with no action chosen for it, or an
// action whose directory is missing. Empty when fetched mail has somewhere
// to go, or when the station chose to fetch nothing.
QString ImportNotChosen(const StationCore &station);

} // namespace zorvik

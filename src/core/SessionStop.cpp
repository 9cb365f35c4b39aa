/*
 * Ends a session at its safe points by throwing SessionStopped once a stop is requested.
 */
#include "core/SessionStop.h"

#include "core/StationCore.h"

namespace zorvik {

void StopPoint(const SessionStop &stop)
{
    if (stop.requested())
        throw SessionStopped();
}

void StopPoint(StationCore &station, const SessionStop &stop)
{
    station.view.processEvents();
    StopPoint(stop);
}

} // namespace zorvik

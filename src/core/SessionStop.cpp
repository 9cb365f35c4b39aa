#include "core/SessionStop.h"

#include "core/Station.h"

namespace zorvik {

void StopPoint(const StationCore &station)
{
    if (station.Stop.requested())
        throw SessionStopped();
}

} // namespace zorvik

#include "core/SessionStop.h"

#include "core/Station.h"

namespace zorvik {

void StopPoint(const Station &station)
{
    if (station.Stop.requested())
        throw SessionStopped();
}

} // namespace zorvik

#include "core/SessionStop.h"

namespace zorvik {

void StopPoint(const SessionStop &stop)
{
    if (stop.requested())
        throw SessionStopped();
}

} // namespace zorvik

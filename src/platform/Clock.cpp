/*
 * Reads the system's local time through one clock shared process-wide.
 */
#include "platform/Clock.h"

namespace zorvik {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

SystemClock &SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

} // namespace zorvik

/*
 * Builds the three settings references from a single Station object.
 */
#include "outbound/OutboundSettings.h"

#include "config/Station.h"

namespace zorvik {

OutboundSettings::OutboundSettings(const Station &station) : OutboundSettings(station, station, station) {}

} // namespace zorvik

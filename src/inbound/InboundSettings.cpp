/*
 * Binds all four settings references to the one station passed in.
 */
#include "inbound/InboundSettings.h"

#include "config/Station.h"

namespace zorvik {

InboundSettings::InboundSettings(const Station &station) : InboundSettings(station, station, station, station) {}

} // namespace zorvik

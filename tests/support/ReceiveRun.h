#pragma once

#include "config/Station.h"
#include "core/RunningSession.h"
#include "inbound/ReceiveSequence.h"
#include "platform/Failure.h"

#include <optional>

namespace zorvik::test {

// Runs the station's receive stage (POP3 or IMAP, as import.cfg says); the
// failure it raised, if any. Only for tests that link the inbound layer.
inline std::optional<Failure> ReceiveFailure(Station &station, RunningSession &session)
{
    try {
        ReceiveSequence(station, station, session);
    } catch (const Failure &failure) {
        return failure;
    }
    return std::nullopt;
}

} // namespace zorvik::test

#pragma once

#include "platform/MimeMessage.h"
#include "platform/StationKey.h"

#include <optional>

namespace zorvik {

// The station's key (station.key in the station directory), when it has one.
std::optional<StationKeyPair> ReadStationKey(const QString &stationDir);

// Adds the signature header to an outgoing draft: it covers the sender
// address, the attachment's name and exact bytes and a fresh unique id.
// Without a key the draft stays as it is.
void SignDraft(const std::optional<StationKeyPair> &key, MailDraft &draft);

} // namespace zorvik

#pragma once

#include <QString>

namespace zorvik {

// zorvik --keygen [--force]: creates the station's Ed25519 key pair in
// station.key of the station directory (owner only, 0600) and prints the
// public key as the last line of its output. An existing key is kept unless
// force is set. Returns the exit status; the secret key is never printed.
int RunKeygen(const QString &stationDir, bool force);

} // namespace zorvik

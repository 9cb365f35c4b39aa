#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zorvik {

// A station's Ed25519 key pair (libsodium's crypto_sign): the secret key
// holds the seed and the public key.
// The station's key pair lives in this file of the station directory.
inline constexpr char StationKeyFileName[] = "station.key";

struct StationKeyPair {
    QByteArray publicKey; // 32 bytes
    QByteArray secretKey; // 64 bytes; never logged, never copied into a backup
};

StationKeyPair GenerateStationKey();

// "ed25519:" + base64 of the public key: the line a partner puts into partners.cfg.
QString PublicKeyText(const QByteArray &publicKey);
// The public key of such a line; nothing when it is not one.
std::optional<QByteArray> ParsePublicKeyText(const QString &text);
// A short, stable name of a public key (first 8 bytes of its BLAKE2b hash,
// hex), carried with each signature so a receiver can tell "another key"
// from "changed after signing".
QByteArray KeyId(const QByteArray &publicKey);

// Writes the key pair to a new file readable by its owner only (0600).
// Refuses an existing file unless replace is set. Raises a Failure (Local).
void WriteStationKeyFile(const QString &path, const StationKeyPair &key, bool replace);
// Reads the key file; nothing when there is none. Raises a Failure (Settings)
// naming the file when it is unusable or others may read it.
std::optional<StationKeyPair> ReadStationKeyFile(const QString &path);

// Detached signature (64 bytes) of a message, and its check.
QByteArray SignDetached(const QByteArray &secretKey, const QByteArray &message);
bool VerifyDetached(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

// BLAKE2b-256 of a file's bytes, read in pieces; nothing when it cannot be read.
std::optional<QByteArray> FileDigest(const QString &path);

// 16 random bytes, hex.
QByteArray RandomId();

} // namespace zorvik

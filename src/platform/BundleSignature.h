#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zorvik {

// The mail header that carries a bundle's signature. Peers without keys
// ignore it; the mail is otherwise unchanged.
inline constexpr char SignatureHeaderName[] = "X-Zorvik-Signature";

// What the header says: "v=1; key=KEYID; id=UNIQUE-ID; sig=BASE64".
struct BundleSignature {
    QByteArray keyId;     // 16 hex digits: which key signed (see KeyId)
    QByteArray id;        // the bundle's unique id, 16 to 64 of [0-9a-z-]
    QByteArray signature; // 64 bytes
};

// The header's value read back; nothing when it is not one this program
// writes. Folding white space is allowed anywhere.
std::optional<BundleSignature> ParseSignatureHeader(const QByteArray &value);
QByteArray FormatSignatureHeader(const BundleSignature &signature);

// The bytes a bundle's signature covers: the sender's address (letter case
// ignored), the attachment's file name, the unique id and the BLAKE2b-256 of
// the attachment's exact bytes, each with its length so no field can run
// into the next.
QByteArray SignedBundleBytes(const QString &senderAddress, const QString &fileName, const QByteArray &id,
                             const QByteArray &attachmentDigest);

} // namespace zorvik

/*
 * Loads the station's key pair and signs outgoing drafts with it, as an extra header that
 * CheckSender verifies on the receiving side.
 */
#include "outbound/BundleSigning.h"

#include "platform/BundleSignature.h"
#include "platform/Failure.h"

#include <QDir>

namespace zorvik {

std::optional<StationKeyPair> ReadStationKey(const QString &stationDir)
{
    return ReadStationKeyFile(stationDir + QStringLiteral("/") + QLatin1String(StationKeyFileName));
}

void SignDraft(const std::optional<StationKeyPair> &key, MailDraft &draft)
{
    if (!key)
        return;
    // The digest is taken from the file as it is now, so the attachment, its name and the sender
    // address must not change between signing and sending.
    const std::optional<QByteArray> digest = FileDigest(draft.attachmentPath);
    if (!digest)
        throw Failure(FailureKind::Local,
                      QStringLiteral("Cannot read %1 to sign it").arg(QDir::toNativeSeparators(draft.attachmentPath)));
    BundleSignature signature;
    signature.keyId = KeyId(key->publicKey);
    signature.id = RandomId();
    signature.signature =
        SignDetached(key->secretKey, SignedBundleBytes(draft.fromAddress, draft.attachmentName, signature.id, *digest));
    draft.extraHeaders.append({QByteArray(SignatureHeaderName), FormatSignatureHeader(signature)});
}

} // namespace zorvik

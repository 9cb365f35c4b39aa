// The signature header and public key parsers: what they accept they also write.
#include "FuzzInput.h"

#include "platform/BundleSignature.h"
#include "platform/StationKey.h"

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzz::Bytes(data, size);
    // Refused input needs no further check.
    if (const std::optional<BundleSignature> parsed = ParseSignatureHeader(bytes)) {
        const std::optional<BundleSignature> again = ParseSignatureHeader(FormatSignatureHeader(*parsed));
        // The fields are compared, not the text, so the header may be written differently from how
        // it came in.
        if (!again || again->keyId != parsed->keyId || again->id != parsed->id || again->signature != parsed->signature)
            fuzz::Broken("a header read back differently");
        // The result is ignored; the call has to cope with any signature the parser let through.
        VerifyDetached(QByteArray(32, '\0'), bytes, parsed->signature);
    }
    if (const std::optional<QByteArray> key = ParsePublicKeyText(QString::fromLatin1(bytes))) {
        // A second parse that fails gives an empty optional, which is unequal to the key and so is
        // caught as well.
        if (key->size() != 32 || ParsePublicKeyText(PublicKeyText(*key)) != key)
            fuzz::Broken("a public key read back differently");
    }
    return 0;
}

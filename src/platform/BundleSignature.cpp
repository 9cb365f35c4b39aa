/*
 * Writes and reads back the header value that carries a bundle's signature, and builds the bytes
 * that signature covers. Nothing is signed or verified here: ParseSignatureHeader judges the form
 * alone, so a value it accepts may still carry a wrong signature. FormatSignatureHeader must keep
 * to the names and forms the parser accepts, as it checks nothing itself.
 */
#include "platform/BundleSignature.h"

#include <QList>

namespace zorvik {

namespace {

constexpr int SignatureBytes = 64;
constexpr int KeyIdDigits = 16;

// Takes lower-case digits only. An empty text passes, so the caller tests the length as well.
bool IsHex(const QByteArray &text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool IsIdText(const QByteArray &text)
{
    if (text.size() < 16 || text.size() > 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'))
            return false;
    return true;
}

// Length, colon, bytes, comma: "abc" becomes "3:abc,". The length counts bytes, not characters.
QByteArray Field(const QByteArray &bytes)
{
    return QByteArray::number(bytes.size()) + ':' + bytes + ',';
}

} // namespace

std::optional<BundleSignature> ParseSignatureHeader(const QByteArray &value)
{
    // White space goes before anything is split, so a header folded in the middle of its base64
    // still reads.
    QByteArray compact;
    compact.reserve(value.size());
    for (const char c : value)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            compact.append(c);
    BundleSignature result;
    bool version = false, key = false, id = false, sig = false;
    for (const QByteArray &item : compact.split(';')) {
        if (item.isEmpty())
            continue;
        // Only the first '=' splits the item, so the padding at the end of the base64 stays in the
        // text.
        const qsizetype eq = item.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QByteArray name = item.left(eq);
        const QByteArray text = item.mid(eq + 1);
        bool *seen = name == "v"     ? &version
                     : name == "key" ? &key
                     : name == "id"  ? &id
                     : name == "sig" ? &sig
                                     : nullptr;
        if (!seen || *seen)
            return std::nullopt; // unknown or repeated: not ours
        *seen = true;
        if (name == "v") {
            if (text != "1")
                return std::nullopt;
        } else if (name == "key") {
            if (text.size() != KeyIdDigits || !IsHex(text))
                return std::nullopt;
            result.keyId = text;
        } else if (name == "id") {
            if (!IsIdText(text))
                return std::nullopt;
            result.id = text;
        } else {
            // Strict decoding refuses stray characters, which the default would skip.
            const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.size() != SignatureBytes)
                return std::nullopt;
            result.signature = decoded.decoded;
        }
    }
    // The fields may come in any order, but all four must be there.
    if (!(version && key && id && sig))
        return std::nullopt;
    return result;
}

QByteArray FormatSignatureHeader(const BundleSignature &signature)
{
    return "v=1; key=" + signature.keyId + "; id=" + signature.id + "; sig=" + signature.signature.toBase64();
}

QByteArray SignedBundleBytes(const QString &senderAddress, const QString &fileName, const QByteArray &id,
                             const QByteArray &attachmentDigest)
{
    // Signer and checker must build identical bytes. The address is trimmed and lower-cased; the
    // file name goes in as it is, so its letter case counts.
    return "ZORVIK-BUNDLE-1," + Field(senderAddress.trimmed().toLower().toUtf8()) + Field(fileName.toUtf8()) +
           Field(id) + Field(attachmentDigest);
}

} // namespace zorvik

/*
 * Runs key generation, detached signing, the key text form, the key file and the signature header
 * against fresh random keys and a temporary directory. Keys differ on each run, so expectations
 * compare results with each other, or check lengths and prefixes, instead of fixed key bytes. The
 * header test needs no key at all: it fills in a signature by hand, formats it, and feeds the
 * parser variants of that text. Failures are told apart by their kind, so a refused overwrite and
 * an unusable key file must stay distinct.
 */
#include "platform/BundleSignature.h"
#include "platform/Failure.h"
#include "platform/StationKey.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace zorvik;

namespace {

// A file that can't be opened gives the same empty result as an empty one, so a comparison proves
// something only when the expected bytes are not empty.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The struct starts zeroed, so if stat fails the mode comes out as 0 and can't pass for 0600. The
// mask drops the file type bits, which would otherwise make the comparison fail.
mode_t ModeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(StationKey, SignaturesVerifyOnlyWithTheirKeyAndTheirBytes)
{
    const StationKeyPair a = GenerateStationKey();
    const StationKeyPair b = GenerateStationKey();
    const QByteArray message = SignedBundleBytes(QStringLiteral("a@x"), QStringLiteral("gate.zip"), "id", "digest");
    const QByteArray signature = SignDetached(a.secretKey, message);
    EXPECT_TRUE(VerifyDetached(a.publicKey, message, signature));
    EXPECT_FALSE(VerifyDetached(b.publicKey, message, signature));
    // QByteArray detaches on write, so changing the copy leaves the signed message intact for the
    // next check.
    QByteArray changed = message;
    changed[changed.size() - 1] = 'X';
    EXPECT_FALSE(VerifyDetached(a.publicKey, changed, signature));
    // An Ed25519 signature has 64 bytes; this one is right except that its last byte is missing.
    EXPECT_FALSE(VerifyDetached(a.publicKey, message, signature.left(63)));
    EXPECT_NE(KeyId(a.publicKey), KeyId(b.publicKey));
    EXPECT_EQ(KeyId(a.publicKey).size(), 16);
}

TEST(StationKey, SignedBytesKeepTheFieldsApartAndIgnoreTheAddressCase)
{
    // Moving a character from one field into the next gives other bytes.
    EXPECT_NE(SignedBundleBytes(QStringLiteral("a@x"), QStringLiteral("bc"), "id", "d"),
              SignedBundleBytes(QStringLiteral("a@xb"), QStringLiteral("c"), "id", "d"));
    // Both sides join to the same "id1d", so they differ only if the boundary between the fields
    // is part of the signed bytes.
    EXPECT_NE(SignedBundleBytes(QStringLiteral("a@x"), QStringLiteral("b"), "id1", "d"),
              SignedBundleBytes(QStringLiteral("a@x"), QStringLiteral("b"), "id", "1d"));
    EXPECT_EQ(SignedBundleBytes(QStringLiteral("Alice@Example.ORG"), QStringLiteral("b"), "id", "d"),
              SignedBundleBytes(QStringLiteral("alice@example.org"), QStringLiteral("b"), "id", "d"));
}

TEST(StationKey, PublicKeyTextRoundTripsAndRejectsOtherText)
{
    const StationKeyPair key = GenerateStationKey();
    const QString text = PublicKeyText(key.publicKey);
    EXPECT_TRUE(text.startsWith(QStringLiteral("ed25519:")));
    // The optional is dereferenced next, so a failed parse has to end the test here.
    ASSERT_TRUE(ParsePublicKeyText(text));
    EXPECT_EQ(*ParsePublicKeyText(text), key.publicKey);
    // The prefix "ed25519:" is 8 characters long, which leaves the bare key text for the cases
    // with no prefix or a wrong one.
    const QString body = text.mid(8);
    for (const QString &bad :
         {QString(), QStringLiteral("ed25519:"), body, QStringLiteral("rsa:") + body, text.left(text.size() - 4),
          text + QStringLiteral("AAAA"), text.left(20) + QStringLiteral("!") + text.mid(21)})
        EXPECT_FALSE(ParsePublicKeyText(bad)) << bad.toStdString();
}

TEST(StationKey, KeyFileIsOwnerOnlyAndNeverOverwrittenUnlessAsked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("station.key"));
    const StationKeyPair first = GenerateStationKey();
    WriteStationKeyFile(path, first, false);
    EXPECT_EQ(ModeOf(path), mode_t(0600));
    // Kept to show that the refused write below leaves the file byte for byte as it was.
    const QByteArray written = ReadAll(path);

    const StationKeyPair second = GenerateStationKey();
    try {
        WriteStationKeyFile(path, second, false);
        ADD_FAILURE() << "an existing key was overwritten";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Local);
    }
    EXPECT_EQ(ReadAll(path), written);
    ASSERT_TRUE(ReadStationKeyFile(path));
    EXPECT_EQ(ReadStationKeyFile(path)->publicKey, first.publicKey);

    WriteStationKeyFile(path, second, true);
    EXPECT_EQ(ModeOf(path), mode_t(0600));
    EXPECT_EQ(ReadStationKeyFile(path)->secretKey, second.secretKey);
    EXPECT_EQ(ReadStationKeyFile(path)->publicKey, second.publicKey);
    // No ".new" file may stay beside the key once the replacement is done.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
}

TEST(StationKey, AKeyFileOthersCanReadOrThatHoldsNoKeyIsASettingsFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("station.key"));
    EXPECT_FALSE(ReadStationKeyFile(path)) << "no file: no key";
    WriteStationKeyFile(path, GenerateStationKey(), false);
    ::chmod(QFile::encodeName(path).constData(), 0644);
    // The key inside is still a good one, so only the mode can cause this failure.
    EXPECT_THROW(ReadStationKeyFile(path), Failure);
    QFile file(path);
    // Truncating keeps the existing file's 0644 mode, which is why it is set back to 0600 before
    // the read: the failure must come from the content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // "AAAA" is base64 for just three bytes, far short of a secret key.
    file.write("ed25519-secret:AAAA\n");
    // Closing flushes QFile's buffer; without it the reader could find an empty file.
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0600);
    try {
        ReadStationKeyFile(path);
        ADD_FAILURE() << "a short key was taken";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Settings);
        EXPECT_EQ(failure.line(), 1);
    }
}

struct HeaderCase {
    const char *name;
    QByteArray value;
    bool valid;
};

TEST(SignatureHeader, ReadsWhatItWritesAndNothingElse)
{
    BundleSignature signature;
    signature.keyId = "0123456789abcdef";
    signature.id = "00112233445566778899aabbccddeeff";
    // 64 bytes become 88 base64 characters, so the folded case can split them after the 40th.
    signature.signature = QByteArray(64, '\x5a');
    const QByteArray good = FormatSignatureHeader(signature);
    const QByteArray sig = signature.signature.toBase64();
    // Each rejected value has one flaw. For instance, 63 bytes encode to 84 valid base64
    // characters, so only the decoded length is wrong, while "!!" replaces two characters and
    // keeps the length at 88.
    const QList<HeaderCase> cases = {
        {"as written", good, true},
        {"folded by a mail server",
         "v=1;\r\n key=0123456789abcdef;\r\n\tid=00112233445566778899aabbccddeeff; sig=" + sig.left(40) + "\r\n " +
             sig.mid(40),
         true},
        {"fields in another order", "sig=" + sig + "; id=00112233445566778899aabbccddeeff; key=0123456789abcdef; v=1",
         true},
        {"empty", "", false},
        {"other version", "v=2; key=0123456789abcdef; id=00112233445566778899aabbccddeeff; sig=" + sig, false},
        {"no version", "key=0123456789abcdef; id=00112233445566778899aabbccddeeff; sig=" + sig, false},
        {"no signature", "v=1; key=0123456789abcdef; id=00112233445566778899aabbccddeeff", false},
        {"short signature",
         "v=1; key=0123456789abcdef; id=00112233445566778899aabbccddeeff; sig=" + QByteArray(63, 'x').toBase64(),
         false},
        {"signature not base64", "v=1; key=0123456789abcdef; id=00112233445566778899aabbccddeeff; sig=!!" + sig.mid(2),
         false},
        {"key id too short", "v=1; key=0123456789abcde; id=00112233445566778899aabbccddeeff; sig=" + sig, false},
        {"key id upper case", "v=1; key=0123456789ABCDEF; id=00112233445566778899aabbccddeeff; sig=" + sig, false},
        {"id too short", "v=1; key=0123456789abcdef; id=0011; sig=" + sig, false},
        {"id with a slash", "v=1; key=0123456789abcdef; id=00112233445566778899aabbccddee/f; sig=" + sig, false},
        {"a field twice", good + "; v=1", false},
        {"an unknown field", good + "; x=1", false},
        {"no equals sign", good + "; junk", false},
    };
    for (const HeaderCase &c : cases) {
        const std::optional<BundleSignature> parsed = ParseSignatureHeader(c.value);
        EXPECT_EQ(bool(parsed), c.valid) << c.name;
        // A value wrongly accepted or refused is already reported above; the fields are compared
        // only where there is a result and one was expected.
        if (parsed && c.valid) {
            EXPECT_EQ(parsed->keyId, signature.keyId) << c.name;
            EXPECT_EQ(parsed->id, signature.id) << c.name;
            EXPECT_EQ(parsed->signature, signature.signature) << c.name;
        }
    }
}

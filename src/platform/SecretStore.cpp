/*
 * Turns a secret into one line of text and back, using libsodium's secretbox under a key derived
 * from a key file and the machine's id. Both directions get that key from the same method, but
 * only protecting may create the key file. A protected line is the marker followed by the base64
 * of nonce, MAC and ciphertext. A line that does not open gives nothing, while a key that cannot
 * be made or used for protecting raises a Failure.
 */
#include "platform/SecretStore.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <sodium.h>

namespace zorvik {

namespace {

// Stored lines are recognised by this prefix, so changing it would make existing ones look
// unprotected.
const QString Marker = QStringLiteral("ZVK1:");

// The first file that opens wins, and trimming keeps its final newline out of the id. The id goes
// into the derived key: if it changes, lines protected earlier no longer open.
QByteArray MachineId()
{
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly))
            return file.readAll().trimmed();
    }
    return QByteArrayLiteral("no-machine-id");
}

void InitSodium()
{
    // sodium_init may be called again and again; it returns 1 when the library is ready already,
    // and only a negative value is a failure.
    if (sodium_init() < 0)
        throw Failure(FailureKind::Local, QStringLiteral("libsodium could not be initialised"));
}

} // namespace

SodiumSecretStore::SodiumSecretStore(QString keyFile) : keyFile_(std::move(keyFile)) {}

QString SodiumSecretStore::defaultKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zorvik/secret.key");
}

SodiumSecretStore &SodiumSecretStore::instance()
{
    static SodiumSecretStore store(defaultKeyFile());
    return store;
}

// Returns an empty array when there is no key file and create is false, or when the stored key has
// the wrong size, so callers must check. The caller also wipes the key it gets.
QByteArray SodiumSecretStore::key(bool create)
{
    InitSodium();
    QByteArray stored;
    QFile file(keyFile_);
    if (file.open(QIODevice::ReadOnly)) {
        stored = file.readAll();
    } else if (create) {
        const QString folder = QFileInfo(keyFile_).absolutePath();
        if (!QDir().mkpath(folder))
            throw Failure(FailureKind::Local, QStringLiteral("cannot create the key folder ") + folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        stored.resize(crypto_secretbox_KEYBYTES);
        randombytes_buf(stored.data(), stored.size());
        QSaveFile out(keyFile_);
        // The rights are narrowed before the key bytes are written. QSaveFile puts the file in
        // place only at commit, so a failed write leaves no half-written key behind.
        if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
            out.write(stored) != stored.size() || !out.commit())
            throw Failure(FailureKind::Local, QStringLiteral("cannot write the key file ") + keyFile_);
    }
    if (stored.size() != crypto_secretbox_KEYBYTES)
        return {};
    // Bind the key to this machine: a copied key file opens nothing elsewhere.
    QByteArray key(crypto_secretbox_KEYBYTES, '\0');
    const QByteArray machine = MachineId();
    // A keyed hash: the stored bytes are its key and the machine id its message, so both are
    // needed to get the same result again.
    crypto_generichash(reinterpret_cast<unsigned char *>(key.data()), key.size(),
                       reinterpret_cast<const unsigned char *>(machine.constData()), machine.size(),
                       reinterpret_cast<const unsigned char *>(stored.constData()), stored.size());
    sodium_memzero(stored.data(), stored.size());
    return key;
}

QString SodiumSecretStore::protect(const QString &secret)
{
    QByteArray k = key(true);
    if (k.isEmpty())
        throw Failure(FailureKind::Local, QStringLiteral("the key file %1 is damaged").arg(keyFile_));
    const QByteArray plain = secret.toUtf8();
    // One buffer holds nonce (24 bytes), MAC (16) and ciphertext (as long as the text). A secret
    // of 10 bytes makes a box of 50, which is 68 characters of base64 after the marker.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A nonce must not repeat under the same key, so each call draws a new one; the same secret
    // therefore gives a different line every time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(plain.constData()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char *>(k.constData()));
    sodium_memzero(k.data(), k.size());
    return Marker + QString::fromLatin1(box.toBase64());
}

bool SodiumSecretStore::isProtected(const QString &line) const
{
    return line.startsWith(Marker);
}

std::optional<QString> SodiumSecretStore::unprotect(const QString &line)
{
    if (!isProtected(line))
        return std::nullopt;
    // Without this flag Qt would skip invalid characters and decode the rest.
    const auto decoded =
        QByteArray::fromBase64Encoding(line.mid(Marker.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A box of exactly nonce and MAC is an empty secret; anything shorter would make the sizes
    // below negative.
    if (!decoded || decoded.decoded.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return std::nullopt;
    const QByteArray &box = decoded.decoded;
    QByteArray k = key(false);
    if (k.isEmpty())
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    const qsizetype cipherSize = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray plain(cipherSize - crypto_secretbox_MACBYTES, '\0');
    const int rc =
        crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   cipherSize, nonce, reinterpret_cast<const unsigned char *>(k.constData()));
    // Wiped before the result is looked at, so the key is cleared on failure too.
    sodium_memzero(k.data(), k.size());
    // The MAC did not match: the key or machine is another one, or the line was altered.
    if (rc != 0)
        return std::nullopt;
    return QString::fromUtf8(plain);
}

} // namespace zorvik

/*
 * Makes, stores and uses Ed25519 key pairs through libsodium, and also provides file digests and
 * random ids. WriteStationKeyFile() stores the secret key alone, as one prefixed base64 line, and
 * ReadStationKeyFile() derives the public key from it again. Public keys travel as text through
 * PublicKeyText() and ParsePublicKeyText(). Functions that depend on libsodium's start-up call
 * EnsureSodium() themselves, so callers need no set-up step.
 */
#include "platform/StationKey.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvik {

namespace {

// Functions, not globals: other files' static initialisers use them too.
QByteArray PublicPrefix()
{
    return QByteArrayLiteral("ed25519:");
}

// Does not begin with the public prefix, as a hyphen stands where that has its colon, so
// ParsePublicKeyText() turns a secret line down.
QByteArray SecretPrefix()
{
    return QByteArrayLiteral("ed25519-secret:");
}

void EnsureSodium()
{
    // sodium_init() returns 1 when the library is already running, so repeated calls are fine and
    // only a negative value is a failure.
    if (sodium_init() < 0)
        throw Failure(FailureKind::Local, QStringLiteral("libsodium cannot start"));
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Takes the reason from errno, so it must follow the failed call directly. Callers that clean up
// first save errno and put it back.
[[noreturn]] void FailLocal(const QString &what, const QString &path)
{
    throw Failure(FailureKind::Local,
                  QStringLiteral("%1 %2: %3").arg(what, Native(path), QString::fromLocal8Bit(std::strerror(errno))));
}

// Goes on after short writes and interrupted calls. On failure it closes fd itself before
// throwing, so the caller must not close it again.
void WriteAll(int fd, const QByteArray &bytes, const QString &path)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            FailLocal(QStringLiteral("Cannot write"), path);
        }
        done += n;
    }
}

} // namespace

StationKeyPair GenerateStationKey()
{
    EnsureSodium();
    StationKeyPair key;
    key.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    key.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(key.publicKey.data()),
                        reinterpret_cast<unsigned char *>(key.secretKey.data()));
    return key;
}

QString PublicKeyText(const QByteArray &publicKey)
{
    // The 32 key bytes become 44 base64 characters, 52 with the prefix.
    return QString::fromLatin1(PublicPrefix() + publicKey.toBase64());
}

std::optional<QByteArray> ParsePublicKeyText(const QString &text)
{
    const QByteArray bytes = text.trimmed().toLatin1();
    if (!bytes.startsWith(PublicPrefix()))
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(bytes.mid(PublicPrefix().size()), QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the bytes again must give the same text. Base64 leaves spare bits in the last
    // character of a 32-byte value, so without this one key could be written in several ways.
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES ||
        decoded.decoded.toBase64() != bytes.mid(PublicPrefix().size()))
        return std::nullopt;
    return decoded.decoded;
}

QByteArray KeyId(const QByteArray &publicKey)
{
    EnsureSodium();
    unsigned char hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                       size_t(publicKey.size()), nullptr, 0);
    // Eight hash bytes make 16 hex digits, the same ones each time for the same key.
    return QByteArray(reinterpret_cast<const char *>(hash), sizeof hash).toHex();
}

void WriteStationKeyFile(const QString &path, const StationKeyPair &key, bool replace)
{
    const QByteArray target = QFile::encodeName(path);
    if (!replace && QFileInfo::exists(path)) {
        // FailLocal() reads errno, and no system call has set it to this reason here.
        errno = EEXIST;
        FailLocal(QStringLiteral("Cannot create"), path);
    }
    // Written under a new name first, so an old key is only ever replaced whole.
    const QString partial = path + QStringLiteral(".new");
    // A partial file left by an interrupted run would make the O_EXCL below fail, so it is removed
    // first.
    const QByteArray partialName = QFile::encodeName(partial);
    ::unlink(partialName.constData());
    // O_EXCL refuses any existing name, even a symbolic link, so the secret goes into a file
    // created by this very call.
    const int fd = ::open(partialName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        FailLocal(QStringLiteral("Cannot create"), partial);
    QByteArray text = SecretPrefix() + key.secretKey.toBase64() + '\n';
    WriteAll(fd, text, partial);
    sodium_memzero(text.data(), size_t(text.size()));
    // fchmod() sets the mode whatever the umask took away. The data is flushed before the file
    // gets its final name, so that a crash does not leave the name on a half-written key.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
        ::close(fd);
        FailLocal(QStringLiteral("Cannot write"), partial);
    }
    ::close(fd);
    // link() fails on an existing name: the check above cannot be raced.
    if (replace ? ::rename(partialName.constData(), target.constData()) != 0
                : ::link(partialName.constData(), target.constData()) != 0) {
        const int saved = errno;
        ::unlink(partialName.constData());
        errno = saved;
        FailLocal(QStringLiteral("Cannot create"), path);
    }
    // link() leaves the file under both names, while rename() has already used up the partial one.
    if (!replace)
        ::unlink(partialName.constData());
    // Flushing the folder makes the new name itself last through a crash. The key is in place by
    // now, so a folder that cannot be opened is no error.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// Nothing means the file could not be found by stat(); a file that is there but open to others,
// unreadable or malformed raises a Failure instead.
std::optional<StationKeyPair> ReadStationKeyFile(const QString &path)
{
    EnsureSodium();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Any right for group or others counts: 0640 leaves 040 and is refused, 0600 leaves 0.
    if (st.st_mode & 077)
        throw Failure::settings(Native(path), 0, QStringLiteral("others may read the station key; chmod 600 it"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure::settings(Native(path), 0, file.errorString());
    // A valid line is 15 prefix characters and 88 of base64, so 4096 bytes are ample and a huge
    // wrong file is not read whole.
    QByteArray text = file.read(4096).trimmed();
    std::optional<StationKeyPair> key;
    if (text.startsWith(SecretPrefix())) {
        const auto decoded =
            QByteArray::fromBase64Encoding(text.mid(SecretPrefix().size()), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && decoded.decoded.size() == crypto_sign_SECRETKEYBYTES) {
            key = StationKeyPair{};
            key->secretKey = decoded.decoded;
            key->publicKey.resize(crypto_sign_PUBLICKEYBYTES);
            // libsodium's 64-byte secret key contains the public key, which is why the file need
            // not store it.
            crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char *>(key->publicKey.data()),
                                         reinterpret_cast<const unsigned char *>(key->secretKey.constData()));
        }
    }
    // Wiped before the check below, so the text is cleared for a malformed key as well.
    sodium_memzero(text.data(), size_t(text.size()));
    if (!key)
        throw Failure::settings(Native(path), 1, QStringLiteral("not a ZORVIK station key"));
    return key;
}

QByteArray SignDetached(const QByteArray &secretKey, const QByteArray &message)
{
    EnsureSodium();
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    // libsodium gets a bare pointer and reads 64 bytes from it, so a shorter key would be read
    // past its end.
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw Failure(FailureKind::Local, QStringLiteral("the station key has the wrong size"));
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

bool VerifyDetached(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    EnsureSodium();
    // A wrong size counts as a signature that does not match, not as an error; the library itself
    // cannot check the lengths.
    if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(message.constData()),
                                       size_t(message.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

std::optional<QByteArray> FileDigest(const QString &path)
{
    EnsureSodium();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    crypto_generichash_state state;
    // The length of 32 given here must equal the size of the digest passed to
    // crypto_generichash_final().
    crypto_generichash_init(&state, nullptr, 0, 32);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        // A read error gives nothing, so a digest of half a file is not mistaken for that of the
        // whole.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(buffer.constData()), size_t(n));
    }
    QByteArray digest(32, Qt::Uninitialized);
    crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(digest.data()), size_t(digest.size()));
    return digest;
}

QByteArray RandomId()
{
    EnsureSodium();
    // 16 random bytes, returned as 32 hex digits.
    QByteArray id(16, Qt::Uninitialized);
    randombytes_buf(id.data(), size_t(id.size()));
    return id.toHex();
}

} // namespace zorvik

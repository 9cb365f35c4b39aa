#pragma once

#include <QString>

#include <optional>

namespace zorvik {

// Keeps a secret (the mailbox password) unreadable in settings files: only
// the same user on the same machine turns the stored line back into it.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // One printable line holding the protected secret.
    virtual QString protect(const QString &secret) = 0;
    // True when the line is in the protected form (as opposed to a secret in the clear).
    virtual bool isProtected(const QString &line) const = 0;
    // The secret, or nothing when the line does not open with this user's key.
    virtual std::optional<QString> unprotect(const QString &line) = 0;
};

// libsodium secretbox; the key is 32 random bytes in a 0600 file in the
// user's private data folder, mixed with the machine id.
class SodiumSecretStore final : public SecretStore {
public:
    explicit SodiumSecretStore(QString keyFile);
    static QString defaultKeyFile();
    static SodiumSecretStore &instance();

    QString protect(const QString &secret) override;
    bool isProtected(const QString &line) const override;
    std::optional<QString> unprotect(const QString &line) override;

private:
    // The key for this machine, created on first use when create is set; empty
    // when there is none. Raises a local Failure when it cannot be made.
    QByteArray key(bool create);

    QString keyFile_;
};

} // namespace zorvik

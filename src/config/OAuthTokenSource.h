#pragma once

#include "config/OAuthSettings.h"
#include "platform/LineTransport.h"
#include "platform/OAuthProvider.h"
#include "platform/OAuthTokens.h"
#include "platform/SecretStore.h"

#include <QString>

#include <memory>
#include <optional>

namespace zorvik {

class StationCore;

inline constexpr char OAuthTokenFileName[] = "oauth.token";

// What the sysop does when the provider or the server refuses the sign-in.
QString SignInAgainText();

// The access tokens of a login to server ("smtp", "pop3", "imap") of the
// station in stationDir: none when there is no oauth.cfg or it leaves the
// server out (the password is used), the token command, or the refresh
// token of oauth.token. A bad oauth.cfg is a settings failure.
std::shared_ptr<AccessTokens> OAuthTokensFor(const QString &stationDir, const QString &server, const TimeLimits &limits,
                                             SecretStore &secrets);

// The provider of a signin oauth.cfg, with the client secret opened.
OAuthProvider ProviderOf(const OAuthSettings &settings, SecretStore &secrets, int timeoutMs);

// oauth.token: the refresh token in the protected form, one line, 0600,
// written durably under the refresh lock (a new sign-in: the access tokens
// held are forgotten). Nothing when the station has not signed in.
std::optional<QString> ReadRefreshToken(const QString &stationDir, SecretStore &secrets);
void WriteRefreshToken(const QString &stationDir, SecretStore &secrets, const QString &refreshToken);

// Built-in sign-in: access tokens from the refresh token of oauth.token.
// A token in hand is given while it has more than five minutes left (it
// lives in memory only, shared by the process's logins of the station).
// A refresh holds oauth.token.lock, so the daemon and --check-config
// --connect never refresh at once and never undo each other's rotation; a
// rotated refresh token is written before the access token is used.
class StationSignIn final : public AccessTokens {
public:
    StationSignIn(QString stationDir, OAuthProvider provider, SecretStore &secrets);
    AccessToken accessToken(bool fresh) override;
    QString remedy() const override { return SignInAgainText(); }
    // Forgets the access tokens held in memory (a new sign-in, tests).
    static void forgetAll();

private:
    QString stationDir_;
    OAuthProvider provider_;
    SecretStore &secrets_;
};

// What --status and the Status tab say of a station that signs in itself
// and cannot right now: no oauth.token yet, or the last session's sign-in
// refused (lastSession: its history text). Empty when nothing is needed.
QString SignInNeeded(const QString &stationDir, const QString &lastSession);

// Writes the client secret protected as the client-secret line of oauth.cfg
// (in place of the one there, or added at its end); nothing else in the file
// changes. Raises a Failure when there is no oauth.cfg or it cannot be written.
void WriteProtectedOAuthSecret(StationCore &station, const QString &secret);

// A client secret in the clear in oauth.cfg is replaced by its protected
// form, with one log line. True when it was.
bool ProtectClearOAuthSecret(StationCore &station);

} // namespace zorvik

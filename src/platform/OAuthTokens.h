#pragma once

#include <QDateTime>
#include <QString>

namespace zorvik {

// An OAuth2 access token as a login uses it. It lives in memory only.
struct AccessToken {
    QString token;
    QDateTime expires; // invalid: not known (a token command says nothing of it)
};

// Where a login gets its access token: a token command, or ZORVIK's own
// sign-in with the refresh token kept in oauth.token. Failures are Failures:
// a provider that cannot be reached is temporary, a refused refresh or a
// failing token command is for good, with a text that says what to do.
class AccessTokens {
public:
    virtual ~AccessTokens() = default;
    // A token to log in with. fresh: the one given before was refused, so a
    // new one is fetched rather than the one in hand given again.
    virtual AccessToken accessToken(bool fresh) = 0;
    // What the sysop does when the server refuses even a fresh token,
    // e.g. "sign in again: Settings → Sign in, or zorvik --authorize".
    virtual QString remedy() const = 0;
};

} // namespace zorvik

#pragma once

#include "platform/OAuthTokens.h"

#include <QString>
#include <QJsonObject>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace zorvik {

// The provider's endpoints and this station's registration with it.
struct OAuthClient {
    QString clientId;
    QString clientSecret; // in the clear, in memory only; empty for a public client
    QString authUrl, tokenUrl, deviceUrl, scope;
};

// What a token endpoint grants: the access token, and the refresh token when
// it gives one (a provider that rotates them gives a new one each time).
struct OAuthGrant {
    AccessToken access;
    QString refreshToken;
};

// The start of the device flow (RFC 8628): where the user goes and the code
// to type there.
struct DeviceCode {
    QString deviceCode, userCode, verificationUri, verificationUriComplete;
    int intervalSeconds = 5;
    int expiresSeconds = 900;
};

// The provider's token endpoint over HTTPS (plain HTTP only to a loopback
// address). Every call waits in a local event loop for at most timeoutMs.
// A provider that cannot be reached, times out or answers 5xx is a temporary
// failure; a refusal (invalid_grant, invalid_client …) is permanent with
// the provider's error and what to do. No token is ever part of a text.
class OAuthProvider {
public:
    OAuthProvider(OAuthClient client, int timeoutMs);

    // The refresh grant.
    OAuthGrant refresh(const QString &refreshToken);
    // The authorization-code grant with the PKCE verifier of the request.
    OAuthGrant exchangeCode(const QString &code, const QString &verifier, const QString &redirectUri);
    // The device flow: asks for a code, then polls until the user has signed
    // in, the code expires or wait() (called between polls with the seconds
    // to wait) returns false.
    DeviceCode startDevice();
    OAuthGrant pollDevice(const DeviceCode &code, const std::function<bool(int seconds)> &wait);

    const OAuthClient &client() const { return client_; }

private:
    struct Answer {
        int status = 0;
        QJsonObject body;
    };
    Answer post(const QString &url, QUrlQuery form, bool withSecret);
    OAuthGrant grantOf(const Answer &answer, const QString &what);

    OAuthClient client_;
    int timeoutMs_;
};

// A PKCE pair (RFC 7636, S256): the verifier the token request proves and
// the challenge the authorization request carries.
struct Pkce {
    QString verifier;
    QString challenge;
};
Pkce MakePkce();
QString PkceChallenge(const QString &verifier);

} // namespace zorvik

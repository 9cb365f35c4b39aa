#pragma once

#include "config/OAuthSettings.h"
#include "platform/OAuthProvider.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QOAuth2AuthorizationCodeFlow;

namespace zorvik {

class SecretStore;

// The outcome of a sign-in: the exit status (0 signed in, 1 refused for
// good, 3 oauth.cfg unusable, 75 provider out of reach) and the line to show.
struct SignInResult {
    int status = 0;
    QString text;
};

// The oauth.cfg of a station that signs in itself, or a result saying why
// it does not (no file, or the token command).
std::optional<OAuthSettings> SignInSettings(const QString &stationDir, SignInResult &refusal);

// The device flow (RFC 8628): show gets the address and the code for the
// user, wait(seconds) waits between polls (false: stop). Signed in, the
// refresh token goes into oauth.token.
SignInResult SignInByDevice(const QString &stationDir, SecretStore &secrets, int timeoutMs,
                            const std::function<void(const DeviceCode &)> &show, const std::function<bool(int)> &wait);

// The authorization-code flow with PKCE (S256) through a browser and a
// redirect to 127.0.0.1 on port (0: any free one), on Qt's code flow and
// its loopback reply handler. open gets the address the browser must open;
// finished comes once, when the sign-in ended either way.
class LoopbackSignIn : public QObject {
    Q_OBJECT
public:
    LoopbackSignIn(QString stationDir, const OAuthSettings &settings, SecretStore &secrets,
                   std::function<void(const QUrl &)> open, quint16 port = 0, QObject *parent = nullptr);
    ~LoopbackSignIn() override;
    // False (with the reason in finished) when the loopback port cannot be had.
    bool start();

Q_SIGNALS:
    void finished(const zorvik::SignInResult &result);

private:
    void done(int status, const QString &text);

    QString stationDir_;
    OAuthSettings settings_;
    SecretStore &secrets_;
    std::function<void(const QUrl &)> open_;
    quint16 port_;
    Pkce pkce_;
    QOAuth2AuthorizationCodeFlow *flow_ = nullptr;
    bool ended_ = false;
};

// zorvik --authorize [--browser] in the current station directory: the
// device flow, or with browser the loopback flow printing the address to
// open. Waits until signed in; the exit status is the result's.
int RunAuthorize(bool browser);

// --set-oauth-secret in the current station directory: reads the client
// secret from standard input (no echo on a terminal) and writes it protected
// into oauth.cfg. 0 written, 64 nothing read, 1 not written.
int RunSetOAuthSecret();

} // namespace zorvik

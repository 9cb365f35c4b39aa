#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrlQuery>

namespace zorvik::test {

// The test suite's OAuth2 provider (token_service.py) on 127.0.0.1: the
// code, device and refresh grants, introspection for Dovecot, and the
// user's and the administrator's parts, which the test plays.
class TokenService {
public:
    // Access tokens live for lifetimeSeconds.
    explicit TokenService(int lifetimeSeconds = 3600);
    ~TokenService();

    bool running() const { return port_ != 0; }
    QString url(const QString &path) const;
    // The oauth.cfg lines of a station signing in here as a custom provider.
    QByteArray oauthCfg() const;

    // The user approves the device code for username.
    bool approveDevice(const QString &userCode, const QString &username);
    // The browser: follows the authorization address to the redirect and
    // delivers it to the station's loopback listener.
    bool playBrowser(const QUrl &authorization, const QString &username);
    void expireAccessTokens();
    void revokeRefreshTokens();
    // Grants counted so far: authorization_code, device_code, refresh_token, refused_refresh.
    QJsonObject stats();
    // Every token issued so far (access and refresh).
    QStringList issuedTokens();

private:
    QJsonObject post(const QString &path, const QUrlQuery &form);
    QJsonObject get(const QString &path);

    QProcess process_;
    quint16 port_ = 0;
};

} // namespace zorvik::test

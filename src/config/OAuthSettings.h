#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zorvik {

inline constexpr char OAuthFileName[] = "oauth.cfg";

// oauth.cfg: how the station gets the OAuth2 access tokens its logins use.
// Without the file every login is by user name and password.
struct OAuthSettings {
    enum class Method { Command, SignIn };
    Method method = Method::SignIn;
    QStringList command; // the token command: program and arguments
    QString provider;    // microsoft, google or custom
    QString clientId;
    QString clientSecret; // as the file holds it: protected, or in the clear until the next start
    int clientSecretLine = 0;
    QString authUrl, tokenUrl, deviceUrl, scope;
    QStringList servers{QStringLiteral("smtp"), QStringLiteral("pop3"), QStringLiteral("imap")};

    // Whether logins to this server ("smtp", "pop3", "imap") use a token.
    bool signsIn(const QString &server) const { return servers.contains(server); }
};

// The lines of an oauth.cfg: one "KEY VALUE" a line, "#" comments and
// blank lines skipped; the provider fills in the endpoints and the scope
// not given. Raises Failure::settings (FILE:LINE) for a line that cannot
// be used, and (line 0) for what the whole file lacks.
OAuthSettings ParseOAuthSettings(const QStringList &lines, const QString &fileName);

// oauth.cfg of the station directory; nothing when there is none.
std::optional<OAuthSettings> ReadOAuthSettings(const QString &stationDir);

// The server name oauth.cfg uses for a protocol as ServerLoginOf names it
// ("SMTP" → smtp, "POP" → pop3, "IMAP" → imap).
QString OAuthServerName(const QString &protocol);

} // namespace zorvik

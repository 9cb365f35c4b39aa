#pragma once

#include "platform/OAuthTokens.h"
#include "platform/ProtocolError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorvik {

// The OAuth2 SASL mechanisms: OAUTHBEARER (RFC 7628) and Google's and
// Microsoft's XOAUTH2, which came first and is the one some servers still
// only know.
enum class SaslMechanism { OAuthBearer, XOAuth2 };

// The mechanism to use of those the server offers (names in any case):
// OAUTHBEARER where offered, else XOAUTH2, else none.
std::optional<SaslMechanism> ChooseOAuthMechanism(const QStringList &offered);
QByteArray MechanismName(SaslMechanism mechanism);

// The client's first message (before base64): for OAUTHBEARER the GS2 header
// with the user, the server's host and port and the bearer token; for
// XOAUTH2 the user and the bearer token.
QByteArray OAuthInitialResponse(SaslMechanism mechanism, const QString &user, const QString &token, const QString &host,
                                quint16 port);

// What the client answers to the server's error challenge (before base64),
// so the server can end the exchange with its refusal: a single ^A for
// OAUTHBEARER, an empty response for XOAUTH2.
QByteArray OAuthErrorReply(SaslMechanism mechanism);

// The error a server sends as a challenge (JSON, after base64): its status
// ("invalid_token", or an HTTP code such as "401") and the scope it wants.
struct OAuthChallenge {
    QString status;
    QString scope;
    // The token itself was refused (invalid or expired): a fresh one may do.
    // Any other status (insufficient_scope, a 403) no new token mends.
    bool tokenRefused() const;
    // "invalid_token", or "insufficient_scope (wants mail)"; empty without a status.
    QString describe() const;
};
OAuthChallenge ParseOAuthChallenge(const QByteArray &challenge);

// Whether a token may go to this server: inside TLS, or to a loopback
// address written as such (a bridge on this machine, the tests), never in
// the clear over a network.
bool MayCarryToken(const QString &host, bool underTls);

// What one protocol answered to a step of an exchange.
struct SaslStep {
    enum class Kind { Done, Challenge, Refused } kind = Kind::Refused;
    QByteArray challenge;                 // Challenge: the server's data, base64 undone
    std::optional<ProtocolError> refusal; // Refused: the protocol's own failure for it
};

// One protocol's side of a SASL exchange (SMTP AUTH, POP3 AUTH, IMAP
// AUTHENTICATE): how a response goes out and what the answer means. The
// protocol does the base64 and decides whether its command line may carry
// the initial response.
class SaslExchange {
public:
    virtual ~SaslExchange() = default;
    virtual SaslStep start(const QByteArray &mechanism, const QByteArray &initialResponse) = 0;
    virtual SaslStep respond(const QByteArray &response) = 0;
};

// Where the login goes and as whom.
struct OAuthLogin {
    QString user;
    QString host;
    quint16 port = 0;
    bool underTls = false;
};

// Logs in by OAuth2 with a mechanism the server offers; returns the one used.
// A token the server refuses gets one retry with a fresh token; a second
// refusal is for good, its text ending in what to do. A refusal for now
// (a 454, [SYS/TEMP]) stays temporary and is not retried. Throws before any
// token goes out when the server offers no OAuth2 mechanism or the
// connection may not carry a token.
SaslMechanism SignInWithToken(SaslExchange &exchange, const QStringList &offered, const OAuthLogin &login,
                              AccessTokens &tokens);

} // namespace zorvik

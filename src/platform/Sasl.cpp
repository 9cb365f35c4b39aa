/*
 * Carries out an OAuth2 login for any protocol that implements SaslExchange. SignInWithToken
 * drives it: it picks a mechanism, checks that the connection may carry a token, then fetches a
 * token, sends the first message and judges the answer, at most twice. The other functions choose,
 * build or parse one piece of that dialogue and keep no state. The bytes here are raw, as base64
 * is the exchange's work.
 */
#include "platform/Sasl.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

namespace zorvik {

namespace {

// The GS2 form of a name: "," and "=" would end or escape the field (RFC 5801).
QByteArray Gs2Name(const QString &user)
{
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so a byte equal to ',' or '='
    // is that character itself. "a,b=c" becomes "a=2Cb=3Dc".
    QByteArray out;
    for (const char c : user.toUtf8()) {
        if (c == ',')
            out += "=2C";
        else if (c == '=')
            out += "=3D";
        else
            out += c;
    }
    return out;
}

} // namespace

std::optional<SaslMechanism> ChooseOAuthMechanism(const QStringList &offered)
{
    // The order of this list is the preference, whatever order the server names them in.
    for (const SaslMechanism mechanism : {SaslMechanism::OAuthBearer, SaslMechanism::XOAuth2})
        if (offered.contains(QString::fromLatin1(MechanismName(mechanism)), Qt::CaseInsensitive))
            return mechanism;
    return std::nullopt;
}

QByteArray MechanismName(SaslMechanism mechanism)
{
    return mechanism == SaslMechanism::OAuthBearer ? QByteArrayLiteral("OAUTHBEARER") : QByteArrayLiteral("XOAUTH2");
}

QByteArray OAuthInitialResponse(SaslMechanism mechanism, const QString &user, const QString &token, const QString &host,
                                quint16 port)
{
    // The first ^A ends the auth field, the second the whole message. Keep "auth" out of a literal
    // that ends in \x01: a hex escape swallows all hex digits after it, so "\x01auth" would start
    // with \x01a.
    const QByteArray bearer = "auth=Bearer " + token.toUtf8() + "\x01\x01";
    if (mechanism == SaslMechanism::XOAuth2)
        return "user=" + user.toUtf8() + "\x01" + bearer;
    return "n,a=" + Gs2Name(user) + ",\x01host=" + host.toUtf8() + "\x01port=" + QByteArray::number(port) + "\x01" +
           bearer;
}

QByteArray OAuthErrorReply(SaslMechanism mechanism)
{
    return mechanism == SaslMechanism::OAuthBearer ? QByteArrayLiteral("\x01") : QByteArray();
}

bool OAuthChallenge::tokenRefused() const
{
    // An empty status, as an unreadable challenge leaves it, counts as a refused token and so
    // still gets the retry.
    return status.isEmpty() || status == QLatin1String("invalid_token") || status == QLatin1String("400") ||
           status == QLatin1String("401");
}

QString OAuthChallenge::describe() const
{
    if (status.isEmpty())
        return {};
    return scope.isEmpty() ? status : QStringLiteral("%1 (wants %2)").arg(status, scope);
}

OAuthChallenge ParseOAuthChallenge(const QByteArray &challenge)
{
    // Data that is not a JSON object gives an empty object here, and so an empty status and scope.
    const QJsonObject error = QJsonDocument::fromJson(challenge).object();
    const auto text = [&](const char *key) {
        const QJsonValue value = error.value(QLatin1String(key));
        // A status sent as the number 401 becomes "401", the form tokenRefused compares with.
        // Strings are cut to 200 characters because they end up in the error text.
        return value.isDouble() ? QString::number(value.toInt()) : value.toString().left(200);
    };
    return {text("status"), text("scope")};
}

bool MayCarryToken(const QString &host, bool underTls)
{
    if (underTls)
        return true;
    // An IPv6 literal may come in brackets: "[::1]" is tested as "::1".
    QString literal = host;
    if (literal.startsWith(QLatin1Char('[')) && literal.endsWith(QLatin1Char(']')))
        literal = literal.mid(1, literal.size() - 2);
    // QHostAddress parses literals and looks up no names, so "localhost" gives a null address and
    // is refused without TLS.
    const QHostAddress address(literal);
    return !address.isNull() && address.isLoopback();
}

SaslMechanism SignInWithToken(SaslExchange &exchange, const QStringList &offered, const OAuthLogin &login,
                              AccessTokens &tokens)
{
    const std::optional<SaslMechanism> mechanism = ChooseOAuthMechanism(offered);
    if (!mechanism)
        throw ProtocolError(QStringLiteral("%1 offers no OAuth2 login (OAUTHBEARER or XOAUTH2) on port %2")
                                .arg(login.host)
                                .arg(login.port),
                            FailureKind::Permanent);
    if (!MayCarryToken(login.host, login.underTls))
        throw ProtocolError(
            QStringLiteral("%1:%2 offers no TLS: an OAuth2 token goes only over TLS or to a loopback address")
                .arg(login.host)
                .arg(login.port),
            FailureKind::Permanent);
    // The loop needs no bound of its own: the second attempt always ends in a return or a throw.
    for (int attempt = 0;; ++attempt) {
        const AccessToken token = tokens.accessToken(attempt > 0);
        SaslStep step =
            exchange.start(MechanismName(*mechanism),
                           OAuthInitialResponse(*mechanism, login.user, token.token, login.host, login.port));
        std::optional<OAuthChallenge> challenge;
        if (step.kind == SaslStep::Kind::Challenge) {
            challenge = ParseOAuthChallenge(step.challenge);
            step = exchange.respond(OAuthErrorReply(*mechanism));
            // A server that accepts after its own error challenge is not to be believed.
            if (step.kind != SaslStep::Kind::Refused)
                throw ProtocolError(
                    QStringLiteral("%1:%2 went on after refusing the token").arg(login.host).arg(login.port));
        }
        if (step.kind == SaslStep::Kind::Done)
            return *mechanism;
        // A Refused step has to carry its refusal, which is read here unchecked.
        const ProtocolError refusal = *step.refusal;
        // This comes before the challenge is weighed, so a server that is only busy neither costs
        // a fresh token nor turns into a permanent failure.
        if (refusal.kind() == FailureKind::Temporary)
            throw refusal;
        const QString said = challenge && !challenge->describe().isEmpty()
                                 ? QStringLiteral(" [%1]").arg(challenge->describe())
                                 : QString();
        // A status such as insufficient_scope ends the login on the first attempt. A refusal that
        // came without a challenge passes on to the retry.
        if (challenge && !challenge->tokenRefused())
            throw ProtocolError(
                refusal.text() + said +
                    QStringLiteral(": the token does not give this right; check scope in oauth.cfg, then ") +
                    tokens.remedy(),
                FailureKind::Permanent, refusal.replyCode(), refusal.replyText());
        if (attempt > 0)
            throw ProtocolError(refusal.text() + said + QStringLiteral(" even with a fresh token: ") + tokens.remedy(),
                                FailureKind::Permanent, refusal.replyCode(), refusal.replyText());
    }
}

} // namespace zorvik

/*
 * Gets OAuth2 tokens by posting forms to the provider and reading its JSON answers. Refresh, code
 * exchange and device polling each build a form, send it through post() and let grantOf() turn the
 * answer into a grant or a permanent failure. The device sign-in takes two calls: startDevice()
 * yields the code to show, and pollDevice() then repeats the token request until it is decided.
 * The PKCE helpers make the verifier that exchangeCode() later sends.
 */
#include "platform/OAuthProvider.h"

#include "platform/Failure.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>

namespace zorvik {

namespace {

// A longer answer is cut here; the cut JSON does not parse and counts as an empty object, which is
// refused even with status 200.
constexpr qint64 MaxAnswer = 256 * 1024;

// A missing key gives an empty string, so callers test isEmpty() only. A number is turned into
// text, so a numeric error code is not mistaken for no error.
QString Text(const QJsonObject &body, const char *key)
{
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isDouble() ? QString::number(value.toInt()) : value.toString();
}

QString Base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

OAuthProvider::OAuthProvider(OAuthClient client, int timeoutMs) : client_(std::move(client)), timeoutMs_(timeoutMs) {}

// Returns for any status from 1 to 499, as a 4xx answer carries its OAuth error in the body and
// pollDevice() has to read it.
OAuthProvider::Answer OAuthProvider::post(const QString &url, QUrlQuery form, bool withSecret)
{
    form.addQueryItem(QStringLiteral("client_id"), client_.clientId);
    // A public client has no secret, and the field is then left out rather than sent empty.
    if (withSecret && !client_.clientSecret.isEmpty())
        form.addQueryItem(QStringLiteral("client_secret"), client_.clientSecret);
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(timeoutMs_);
    // '+' in a form means a blank; QUrlQuery leaves it as it is.
    QByteArray body = form.toString(QUrl::FullyEncoded).toLatin1().replace('+', "%2B");
    QNetworkReply *reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Turns the asynchronous request into a blocking call. Timers and repaints go on, but clicks
    // and keys are held back so that the user cannot start something else in the middle of it.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    reply->deleteLater();
    const QString host = QUrl(url).host();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP status no answer came at all, for example because the name did not resolve
    // or the connection failed.
    if (status == 0)
        throw Failure(FailureKind::Temporary,
                      QStringLiteral("The sign-in provider %1 cannot be reached: %2").arg(host, reply->errorString()));
    const QByteArray bytes = reply->read(MaxAnswer);
    if (status >= 500)
        throw Failure(FailureKind::Temporary,
                      QStringLiteral("The sign-in provider %1 answered %2; trying again later").arg(host).arg(status));
    // A body that is not a JSON object becomes an empty one, so the callers find their required
    // fields missing.
    return {status, QJsonDocument::fromJson(bytes).object()};
}

// A grant needs all three: status 200, no error field and an access token. An error sent with
// status 200 is thus still a refusal.
OAuthGrant OAuthProvider::grantOf(const Answer &answer, const QString &what)
{
    const QString error = Text(answer.body, "error");
    if (answer.status != 200 || !error.isEmpty() || Text(answer.body, "access_token").isEmpty()) {
        // The description is the provider's own text: cut to 300 characters and put on one line to
        // fit a message.
        const QString description = Text(answer.body, "error_description").left(300).simplified();
        // All texts go into a single arg() call, so a "%1" within the provider's text stays as it
        // is; chained calls would replace it.
        throw Failure(FailureKind::Permanent,
                      QStringLiteral(
                          "%1 refused by the provider: %2%3 — sign in again: Settings → Sign in, or zorvik --authorize")
                          .arg(what, error.isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status) : error,
                               description.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(description)));
    }
    OAuthGrant grant;
    grant.access.token = Text(answer.body, "access_token");
    // Going through QVariant accepts 3600 as well as "3600". Missing or unreadable gives 0, and
    // the expiry then stays invalid, meaning not known.
    const int seconds = answer.body.value(QStringLiteral("expires_in")).toVariant().toInt();
    if (seconds > 0)
        grant.access.expires = QDateTime::currentDateTimeUtc().addSecs(seconds);
    grant.refreshToken = Text(answer.body, "refresh_token");
    return grant;
}

// The result's refresh token is empty when the provider sends no new one; the token passed in is
// not copied into it.
OAuthGrant OAuthProvider::refresh(const QString &refreshToken)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
    return grantOf(post(client_.tokenUrl, form, true), QStringLiteral("refresh"));
}

// The verifier must be the one whose challenge went out with the authorization request, and
// redirectUri the same as there, or the provider refuses the code.
OAuthGrant OAuthProvider::exchangeCode(const QString &code, const QString &verifier, const QString &redirectUri)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("code_verifier"), verifier);
    form.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    return grantOf(post(client_.tokenUrl, form, true), QStringLiteral("sign-in"));
}

DeviceCode OAuthProvider::startDevice()
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("scope"), client_.scope);
    const Answer answer = post(client_.deviceUrl, form, false);
    DeviceCode code;
    code.deviceCode = Text(answer.body, "device_code");
    code.userCode = Text(answer.body, "user_code");
    code.verificationUri = Text(answer.body, "verification_uri");
    code.verificationUriComplete = Text(answer.body, "verification_uri_complete");
    // Only a positive number replaces the defaults of 5 and 900 seconds; an interval of 0 would
    // keep pollDevice() from ever reaching its end.
    if (const int interval = answer.body.value(QStringLiteral("interval")).toVariant().toInt(); interval > 0)
        code.intervalSeconds = interval;
    if (const int expires = answer.body.value(QStringLiteral("expires_in")).toVariant().toInt(); expires > 0)
        code.expiresSeconds = expires;
    if (answer.status != 200 || code.deviceCode.isEmpty() || code.userCode.isEmpty() || code.verificationUri.isEmpty())
        throw Failure(FailureKind::Permanent,
                      QStringLiteral("The provider refused the device sign-in: %1")
                          .arg(Text(answer.body, "error").isEmpty() ? QStringLiteral("HTTP %1").arg(answer.status)
                                                                    : Text(answer.body, "error")));
    return code;
}

// Waits before each request, the first included. With an interval of 5 and a life of 900 seconds,
// that makes at most 180 polls. A Failure from post() ends the polling too.
OAuthGrant OAuthProvider::pollDevice(const DeviceCode &code, const std::function<bool(int seconds)> &wait)
{
    int interval = code.intervalSeconds;
    for (int waited = 0; waited < code.expiresSeconds; waited += interval) {
        if (!wait(interval))
            throw Failure(FailureKind::Temporary, QStringLiteral("The sign-in was stopped"));
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code"));
        form.addQueryItem(QStringLiteral("device_code"), code.deviceCode);
        const Answer answer = post(client_.tokenUrl, form, true);
        const QString error = Text(answer.body, "error");
        if (error == QLatin1String("authorization_pending"))
            continue;
        if (error == QLatin1String("slow_down")) {
            // The longer interval holds for all later polls, as RFC 8628 asks: 5 becomes 10, and a
            // second slow_down makes it 15.
            interval += 5;
            continue;
        }
        // Any other answer is final: a grant is returned, and a refusal such as access_denied is
        // thrown by grantOf().
        return grantOf(answer, QStringLiteral("Device sign-in"));
    }
    throw Failure(FailureKind::Permanent,
                  QStringLiteral("The code expired before the sign-in was done; run zorvik --authorize again"));
}

QString PkceChallenge(const QString &verifier)
{
    // The hash is taken over the verifier's text, not over the random bytes it encodes, because
    // the provider computes it from the text it receives.
    return Base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

Pkce MakePkce()
{
    // 32 bytes are filled as eight 32-bit words from the system's generator. Base64 without
    // padding makes 43 characters of them, the shortest verifier RFC 7636 allows.
    QByteArray random(32, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(random.data()),
                                         reinterpret_cast<quint32 *>(random.data() + random.size()));
    const QString verifier = Base64Url(random);
    return {verifier, PkceChallenge(verifier)};
}

} // namespace zorvik

/*
 * Runs the Python token service as a child process and talks to it over HTTP. The constructor
 * learns the port from the child's first output line and url() builds the service's addresses from
 * it, so check running() before using the rest. Requests go through Send(), which waits in a local
 * event loop: the calls look synchronous to the test while other Qt events in its thread are still
 * handled.
 */
#include "support/TokenService.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace zorvik::test {

namespace {

// A null body means GET and a non-null one POST, even when it is empty. A caller that passes kept
// gets the finished reply, its body already read, to inspect its headers or error, and then
// releases it itself.
QByteArray Send(QNetworkAccessManager &network, const QNetworkRequest &request, const QByteArray *body,
                QNetworkReply **kept = nullptr)
{
    QNetworkReply *reply = body ? network.post(request, *body) : network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray bytes = reply->readAll();
    if (kept)
        *kept = reply;
    else
        reply->deleteLater();
    return bytes;
}

} // namespace

TokenService::TokenService(int lifetimeSeconds)
{
    // The child's errors go straight to the test's stderr, which leaves stdout for the port line
    // read below.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"), {QStringLiteral(ZORVIK_SOURCE_DIR "/tests/support/token_service.py"),
                                               QStringLiteral("--lifetime"), QString::number(lifetimeSeconds)});
    // On a failed start or ten seconds without output, port_ stays 0 and running() reports false.
    if (!process_.waitForStarted(10000) || !process_.waitForReadyRead(10000))
        return;
    const QByteArray line = process_.readLine().trimmed();
    // For example, "port 8123" gives 8123; text that is no number gives 0, the same as not
    // running.
    if (line.startsWith("port "))
        port_ = quint16(line.mid(5).toUInt());
}

TokenService::~TokenService()
{
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

QString TokenService::url(const QString &path) const
{
    // The path goes in last, so a percent escape in it, such as %20, is not mistaken for a place
    // marker.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

QByteArray TokenService::oauthCfg() const
{
    return ("method signin\r\nprovider custom\r\nclient-id zorvik-test\r\nauth-url " +
            url(QStringLiteral("/authorize")) + "\r\ntoken-url " + url(QStringLiteral("/token")) + "\r\ndevice-url " +
            url(QStringLiteral("/device")) + "\r\nscope mail offline_access\r\n")
        .toLatin1();
}

QJsonObject TokenService::post(const QString &path, const QUrlQuery &form)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url(path))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = form.toString(QUrl::FullyEncoded).toLatin1();
    // An answer that is not a JSON object becomes an empty one, so approveDevice() then returns
    // false.
    return QJsonDocument::fromJson(Send(network, request, &body)).object();
}

QJsonObject TokenService::get(const QString &path)
{
    QNetworkAccessManager network;
    return QJsonDocument::fromJson(Send(network, QNetworkRequest(QUrl(url(path))), nullptr)).object();
}

bool TokenService::approveDevice(const QString &userCode, const QString &username)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("user_code"), userCode);
    form.addQueryItem(QStringLiteral("username"), username);
    return post(QStringLiteral("/user/activate"), form).value(QStringLiteral("ok")).toBool();
}

bool TokenService::playBrowser(const QUrl &authorization, const QString &username)
{
    QUrl signIn = authorization;
    QUrlQuery query(signIn);
    query.addQueryItem(QStringLiteral("login_hint"), username);
    signIn.setQuery(query);
    QNetworkAccessManager network;
    QNetworkRequest request(signIn);
    // Redirects are not followed here, so that the Location header can be read and its host
    // checked before the second request delivers it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nullptr;
    Send(network, request, nullptr, &reply);
    const QUrl target = reply->header(QNetworkRequest::LocationHeader).toUrl();
    reply->deleteLater();
    if (!target.isValid() || target.host() != QLatin1String("127.0.0.1"))
        return false;
    QNetworkReply *back = nullptr;
    Send(network, QNetworkRequest(target), nullptr, &back);
    const bool ok = back->error() == QNetworkReply::NoError;
    back->deleteLater();
    return ok;
}

void TokenService::expireAccessTokens()
{
    post(QStringLiteral("/admin/expire"), {});
}

void TokenService::revokeRefreshTokens()
{
    post(QStringLiteral("/admin/revoke"), {});
}

QJsonObject TokenService::stats()
{
    return get(QStringLiteral("/admin/stats"));
}

QStringList TokenService::issuedTokens()
{
    QStringList tokens;
    for (const QJsonValue &token : get(QStringLiteral("/admin/issued")).value(QStringLiteral("tokens")).toArray())
        tokens.append(token.toString());
    return tokens;
}

} // namespace zorvik::test

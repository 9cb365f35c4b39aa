/*
 * Signs the station in at an OAuth provider and stores the refresh token it gets. RunAuthorize
 * takes the current directory as the station folder and chooses the way: SignInByDevice shows a
 * code and polls for the answer, while LoopbackSignIn hands out a browser address and listens on
 * this machine for the return. Both ways start from the settings that SignInSettings accepts, and
 * both end in a SignInResult whose status becomes the exit status. RunSetOAuthSecret is a separate
 * step that stores the client secret.
 */
#include "app/Authorize.h"

#include "app/ConsoleView.h"
#include "app/SetPassword.h"
#include "config/OAuthTokenSource.h"
#include "config/Station.h"
#include "platform/Failure.h"
#include "platform/LineTransport.h"
#include "platform/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

namespace zorvik {

namespace {

const QString SignedIn = QStringLiteral("Signed in; the refresh token is stored protected in oauth.token.");

void Print(std::FILE *stream, const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    // Flushed at once so the sign-in prompt is visible before the program starts to wait, even
    // when the output goes into a pipe.
    std::fflush(stream);
}

SignInResult Failed(const Failure &failure)
{
    return {ExitStatusFor(failure.kind()), failure.text()};
}

} // namespace

// Fills refusal whenever it returns nothing, and leaves it alone otherwise. Callers can therefore
// pass refusal on as their final result without building a message.
std::optional<OAuthSettings> SignInSettings(const QString &stationDir, SignInResult &refusal)
{
    try {
        const std::optional<OAuthSettings> settings = ReadOAuthSettings(stationDir);
        if (!settings) {
            refusal = {ExitSettings, QStringLiteral("There is no oauth.cfg: this station logs in with its password")};
            return std::nullopt;
        }
        if (settings->method != OAuthSettings::Method::SignIn) {
            refusal = {ExitSettings,
                       QStringLiteral("oauth.cfg says method command: the token command signs in, not ZORVIK")};
            return std::nullopt;
        }
        return settings;
    } catch (const Failure &failure) {
        refusal = Failed(failure);
        return std::nullopt;
    }
}

SignInResult SignInByDevice(const QString &stationDir, SecretStore &secrets, int timeoutMs,
                            const std::function<void(const DeviceCode &)> &show, const std::function<bool(int)> &wait)
{
    SignInResult refusal;
    const std::optional<OAuthSettings> settings = SignInSettings(stationDir, refusal);
    if (!settings)
        return refusal;
    if (settings->deviceUrl.isEmpty())
        return {ExitSettings, QStringLiteral("The provider %1 signs mail programs in through the browser only: "
                                             "run zorvik --authorize --browser, or use a token command")
                                  .arg(settings->provider)};
    try {
        OAuthProvider provider = ProviderOf(*settings, secrets, timeoutMs);
        const DeviceCode code = provider.startDevice();
        // The code must be shown before polling starts, because the user has to enter it while
        // pollDevice waits.
        show(code);
        const OAuthGrant grant = provider.pollDevice(code, wait);
        // Checked before anything is written, so a token stored earlier stays as it was.
        if (grant.refreshToken.isEmpty())
            return {ExitFailed,
                    QStringLiteral("The provider gave no refresh token: check that scope in oauth.cfg asks for "
                                   "offline access (Microsoft: offline_access)")};
        WriteRefreshToken(stationDir, secrets, grant.refreshToken);
        return {ExitDone, SignedIn};
    } catch (const Failure &failure) {
        return Failed(failure);
    }
}

LoopbackSignIn::LoopbackSignIn(QString stationDir, const OAuthSettings &settings, SecretStore &secrets,
                               std::function<void(const QUrl &)> open, quint16 port, QObject *parent)
    : QObject(parent),
      stationDir_(std::move(stationDir)),
      settings_(settings),
      secrets_(secrets),
      open_(std::move(open)),
      port_(port),
      pkce_(MakePkce())
{
}

LoopbackSignIn::~LoopbackSignIn() = default;

// The first outcome wins. The flow can report through several signals, and ended_ makes sure
// finished is emitted once at most.
void LoopbackSignIn::done(int status, const QString &text)
{
    if (ended_)
        return;
    ended_ = true;
    // flow_ is not yet set when start() gives up early. The cast holds because start() installs no
    // other type of handler.
    if (flow_ && flow_->replyHandler())
        static_cast<QOAuthHttpServerReplyHandler *>(flow_->replyHandler())->close();
    Q_EMIT finished({status, text});
}

// When this returns false, done() has already run and finished has been emitted. The caller must
// connect to finished before calling, and must not wait for it after a false.
bool LoopbackSignIn::start()
{
    if (settings_.authUrl.isEmpty()) {
        done(ExitSettings,
             QStringLiteral("oauth.cfg gives no auth-url: sign in with zorvik --authorize (device code)"));
        return false;
    }
    OAuthClient client;
    try {
        client = ProviderOf(settings_, secrets_, 60000).client();
    } catch (const Failure &failure) {
        done(ExitStatusFor(failure.kind()), failure.text());
        return false;
    }
    auto *handler = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, port_, this);
    // The handler starts listening in its constructor, so a port already in use shows only here.
    if (!handler->isListening()) {
        done(ExitFailed, QStringLiteral("Cannot listen on 127.0.0.1:%1 for the browser's return").arg(port_));
        return false;
    }
    handler->setCallbackText(QStringLiteral("ZORVIK is signed in. You may close this page."));
    flow_ = new QOAuth2AuthorizationCodeFlow(this);
    flow_->setReplyHandler(handler);
    flow_->setAuthorizationUrl(QUrl(client.authUrl));
    flow_->setAccessTokenUrl(QUrl(client.tokenUrl));
    flow_->setClientIdentifier(client.clientId);
    flow_->setClientIdentifierSharedKey(client.clientSecret);
    flow_->setScope(client.scope);
    // Qt 6.4 has no PKCE of its own: the challenge goes with the
    // authorization request and the verifier with the code's exchange.
    flow_->setModifyParametersFunction([this](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *parameters) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            parameters->insert(QStringLiteral("code_challenge"), pkce_.challenge);
            // S256 tells the provider to hash the verifier it receives later and compare it with
            // this challenge. Both values must come from the same pkce_ pair, or the exchange of
            // the code is refused.
            parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            parameters->insert(QStringLiteral("code_verifier"), pkce_.verifier);
        }
    });
    connect(flow_, &QAbstractOAuth::authorizeWithBrowser, this, [this](const QUrl &url) { open_(url); });
    connect(flow_, &QAbstractOAuth::granted, this, [this] {
        // The sign-in can succeed without a refresh token; that counts as a failure here, since
        // there would be nothing to store.
        if (flow_->refreshToken().isEmpty()) {
            done(ExitFailed,
                 QStringLiteral("The provider gave no refresh token: check that scope in oauth.cfg asks for "
                                "offline access (Microsoft: offline_access)"));
            return;
        }
        try {
            WriteRefreshToken(stationDir_, secrets_, flow_->refreshToken());
            // Reported only after the token is written, so a failure to store it cannot appear as
            // success.
            done(ExitDone, SignedIn);
        } catch (const Failure &failure) {
            done(ExitStatusFor(failure.kind()), failure.text());
        }
    });
    connect(flow_, &QAbstractOAuth2::error, this,
            [this](const QString &error, const QString &description, const QUrl &) {
                // With error access_denied and description "no consent" the text ends in
                // "access_denied (no consent)"; without a description the brackets are left out.
                done(ExitFailed,
                     QStringLiteral("sign-in refused by the provider: %1%2")
                         .arg(error, description.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(description)));
            });
    connect(flow_, &QAbstractOAuth::requestFailed, this, [this](QAbstractOAuth::Error error) {
        // Only a network error gets the temporary status; other errors are final, with their
        // number in the text.
        done(error == QAbstractOAuth::Error::NetworkError ? ExitTemporary : ExitFailed,
             QStringLiteral("The sign-in failed: the provider's answer could not be used (%1)").arg(int(error)));
    });
    // Comes last because it emits authorizeWithBrowser; the handlers must be connected by then.
    flow_->grant();
    return true;
}

int RunAuthorize(bool browser)
{
    const QString stationDir = QDir::currentPath();
    SodiumSecretStore &secrets = SodiumSecretStore::instance();
    int timeoutMs = 60000;
    try {
        // The limit goes to the device way only, but a value that cannot be used ends both ways
        // here.
        timeoutMs = TimeLimitsFromEnvironment().answerMs;
    } catch (const Failure &failure) {
        Print(stderr, QStringLiteral("zorvik: ") + failure.text());
        return ExitSettings;
    }
    SignInResult result;
    if (!browser) {
        result = SignInByDevice(
            stationDir, secrets, timeoutMs,
            [](const DeviceCode &code) {
                Print(stdout, QStringLiteral("To sign in, open %1 and enter the code %2")
                                  .arg(code.verificationUri, code.userCode));
            },
            [](int seconds) {
                // A local event loop instead of a sleep keeps Qt's events running during the pause
                // between polls. Returning true each time means that polling is not cancelled from
                // here.
                QEventLoop loop;
                QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
                loop.exec();
                return true;
            });
    } else {
        const std::optional<OAuthSettings> settings = SignInSettings(stationDir, result);
        if (settings) {
            QEventLoop loop;
            LoopbackSignIn signIn(stationDir, *settings, secrets, [](const QUrl &url) {
                Print(stdout,
                      QStringLiteral("To sign in, open this address in a browser on this machine (or through "
                                     "ssh -L %1:127.0.0.1:%1 to it):\n%2")
                          .arg(QUrl(QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
                                   .port())
                          .arg(url.toString(QUrl::FullyEncoded)));
            });
            QObject::connect(&signIn, &LoopbackSignIn::finished, &loop, [&](const SignInResult &outcome) {
                result = outcome;
                loop.quit();
            });
            // The loop runs only after a successful start. After a failed one, quit() has already
            // been called, and an exec() begun later would not notice it.
            if (signIn.start())
                loop.exec();
        }
    }
    // result is filled on each path, also when SignInSettings refused. Success goes to stdout, the
    // rest to stderr with the program name in front.
    Print(result.status == ExitDone ? stdout : stderr,
          result.status == ExitDone ? result.text : QStringLiteral("zorvik: ") + result.text);
    return result.status;
}

int RunSetOAuthSecret()
{
    ConsoleView view;
    Station station(view);
    station.AppDir = QDir::currentPath();
    QByteArray secret = ReadSecretLine("Client secret: ");
    // An empty entry is treated as giving up, so nothing is written.
    if (secret.isEmpty()) {
        Print(stderr, QStringLiteral("zorvik: no client secret read; oauth.cfg is unchanged."));
        return ExitUsage;
    }
    try {
        WriteProtectedOAuthSecret(station, QString::fromUtf8(secret));
    } catch (const Failure &error) {
        Print(stderr, QStringLiteral("zorvik: ") + error.text());
        return ExitFailed;
    }
    secret.fill('\0');
    Print(stderr, QStringLiteral("zorvik: the client secret is stored protected in %1")
                      .arg(QDir::toNativeSeparators(station.inAppDir(QLatin1String(OAuthFileName)))));
    return ExitDone;
}

} // namespace zorvik

/*
 * Supplies mail logins with OAuth2 access tokens and keeps the refresh token and the client secret
 * in protected form on disk. OAuthTokensFor reads oauth.cfg and picks the source: none, the token
 * command or the built-in sign-in. The built-in sign-in answers from a table shared by the process
 * while a token has enough time left; otherwise it takes the lock file, reads the refresh token,
 * asks the provider and stores a rotated token before handing out the access token. The table has
 * its own mutex, while the lock file orders refreshes between processes.
 */
#include "config/OAuthTokenSource.h"

#include "config/PasswordLine.h"
#include "core/StationCore.h"
#include "core/DurableFile.h"
#include "core/Error.h"
#include "core/Log.h"
#include "core/TextFile.h"
#include "platform/Failure.h"
#include "platform/OAuthTokenCommand.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zorvik {

namespace {

// A token with less left than this is refreshed before a login uses it.
constexpr qint64 RefreshMarginSeconds = 5 * 60;

// Guards the table behind Held(). It is released while the provider is asked, so a login with a
// good token does not wait for another station's refresh.
QMutex HeldMutex;
// One access token per station directory. The table is built on first use, and callers must hold
// HeldMutex for as long as they use the reference.
QHash<QString, AccessToken> &Held()
{
    static QHash<QString, AccessToken> held;
    return held;
}

QString PathIn(const QString &stationDir, const char *name)
{
    return stationDir + QStringLiteral("/") + QLatin1String(name);
}

// flock on oauth.token.lock: the kernel lets it go when the process ends,
// so no killed run leaves the station unable to refresh.
class RefreshLock {
public:
    // Waits until the present holder lets go, as LOCK_NB is not given. A flock belongs to the
    // opened file, so two threads that each open it exclude one another just as two processes do.
    // O_CLOEXEC keeps a program started meanwhile from inheriting the lock.
    explicit RefreshLock(const QString &stationDir)
    {
        const QByteArray path = QFile::encodeName(stationDir + QStringLiteral("/oauth.token.lock"));
        fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
            throw Failure(FailureKind::Local, QStringLiteral("Cannot lock %1/oauth.token.lock").arg(stationDir));
    }
    ~RefreshLock()
    {
        // Closing the descriptor gives up the flock; the lock file itself stays in the directory.
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time and end the lock early.
    RefreshLock(const RefreshLock &) = delete;
    RefreshLock &operator=(const RefreshLock &) = delete;

private:
    int fd_ = -1;
};

} // namespace

// SignInNeeded searches the last session's text for "sign in again", the words this begins with,
// so the two must change together.
QString SignInAgainText()
{
    return QStringLiteral("sign in again: Settings → Sign in, or zorvik --authorize");
}

// A secret in the clear is passed on as it stands, a protected one is opened first, and an empty
// one leaves the client without a secret. One that cannot be opened is reported at its own line of
// oauth.cfg.
OAuthProvider ProviderOf(const OAuthSettings &settings, SecretStore &secrets, int timeoutMs)
{
    OAuthClient client;
    client.clientId = settings.clientId;
    client.authUrl = settings.authUrl;
    client.tokenUrl = settings.tokenUrl;
    client.deviceUrl = settings.deviceUrl;
    client.scope = settings.scope;
    if (!settings.clientSecret.isEmpty()) {
        if (!secrets.isProtected(settings.clientSecret)) {
            client.clientSecret = settings.clientSecret;
        } else if (const std::optional<QString> open = secrets.unprotect(settings.clientSecret)) {
            client.clientSecret = *open;
        } else {
            throw Failure::settings(QLatin1String(OAuthFileName), settings.clientSecretLine,
                                    QStringLiteral("the client secret was protected by another user or machine; "
                                                   "set it again with zorvik --set-oauth-secret"));
        }
    }
    return OAuthProvider(client, timeoutMs);
}

// A null result means a login by password. The sign-in object keeps a reference to secrets, so the
// store must outlive what is returned here.
std::shared_ptr<AccessTokens> OAuthTokensFor(const QString &stationDir, const QString &server, const TimeLimits &limits,
                                             SecretStore &secrets)
{
    const std::optional<OAuthSettings> settings = ReadOAuthSettings(stationDir);
    if (!settings || !settings->signsIn(server))
        return nullptr;
    if (settings->method == OAuthSettings::Method::Command)
        return std::make_shared<TokenCommand>(settings->command, limits.answerMs);
    return std::make_shared<StationSignIn>(stationDir, ProviderOf(*settings, secrets, limits.answerMs), secrets);
}

// A missing file and an empty first line both count as not signed in. It takes no lock itself; a
// caller that means to replace the token must hold RefreshLock before reading.
std::optional<QString> ReadRefreshToken(const QString &stationDir, SecretStore &secrets)
{
    QFile file(PathIn(stationDir, OAuthTokenFileName));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), file);
    // Reads the first line only, up to 65536 bytes; trimming drops the CR LF that
    // StoreRefreshToken puts after it.
    const QString line = QString::fromLatin1(file.readLine(64 * 1024)).trimmed();
    if (line.isEmpty())
        return std::nullopt;
    const std::optional<QString> token = secrets.unprotect(line);
    if (!token)
        throw Failure(FailureKind::Permanent,
                      QStringLiteral("oauth.token was protected by another user or machine — ") + SignInAgainText());
    return token;
}

namespace {

// The caller must already hold RefreshLock. Taking it here would open the lock file a second time,
// and accessToken would then wait for itself without end.
void StoreRefreshToken(const QString &stationDir, SecretStore &secrets, const QString &refreshToken)
{
    DurableFile out(PathIn(stationDir, OAuthTokenFileName));
    QFile &file = out.open();
    // Done before the write, so the token is not put into a file that others may read.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(secrets.protect(refreshToken).toLatin1() + "\r\n");
    out.commit();
}

} // namespace

void WriteRefreshToken(const QString &stationDir, SecretStore &secrets, const QString &refreshToken)
{
    // Under the lock: a refresh running meanwhile must not write its rotated
    // token of the old sign-in over the new one.
    const RefreshLock lock(stationDir);
    StoreRefreshToken(stationDir, secrets, refreshToken);
    // The held tokens belong to the sign-in just replaced and would otherwise be used until
    // shortly before they expire. Only this process's table is cleared.
    StationSignIn::forgetAll();
}

StationSignIn::StationSignIn(QString stationDir, OAuthProvider provider, SecretStore &secrets)
    : stationDir_(std::move(stationDir)), provider_(std::move(provider)), secrets_(secrets)
{
}

// Locks HeldMutex itself; a caller that already holds it would deadlock, as QMutex is not
// recursive by default.
void StationSignIn::forgetAll()
{
    QMutexLocker locker(&HeldMutex);
    Held().clear();
}

// With fresh set, the held token is passed over and the provider is asked even if that token has
// time left.
AccessToken StationSignIn::accessToken(bool fresh)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        QMutexLocker locker(&HeldMutex);
        const AccessToken held = Held().value(stationDir_);
        // With 301 seconds left the held token is given, with 300 it is refreshed. A token without
        // a valid expiry time is refreshed at each call.
        if (!fresh && !held.token.isEmpty() && held.expires.isValid() &&
            now.secsTo(held.expires) > RefreshMarginSeconds)
            return held;
    }
    // Held until the method returns. HeldMutex has been released by now: the order is lock file
    // first, then mutex, as in WriteRefreshToken, and the reverse could deadlock the two.
    const RefreshLock lock(stationDir_);
    // Read under the lock: another process may have rotated it a moment ago.
    const std::optional<QString> refreshToken = ReadRefreshToken(stationDir_, secrets_);
    if (!refreshToken)
        throw Failure(FailureKind::Permanent, QStringLiteral("The station has not signed in yet (no oauth.token) — "
                                                             "sign in: Settings → Sign in, or zorvik --authorize"));
    const OAuthGrant grant = provider_.refresh(*refreshToken);
    // A provider may answer without a refresh token, and then the stored one stays in use. If
    // storing a new one fails, the exception leaves before the access token is held or returned.
    if (!grant.refreshToken.isEmpty() && grant.refreshToken != *refreshToken)
        StoreRefreshToken(stationDir_, secrets_, grant.refreshToken);
    QMutexLocker locker(&HeldMutex);
    Held().insert(stationDir_, grant.access);
    return grant.access;
}

// Looks only at whether oauth.token exists, not at whether it can be opened, so no secret store is
// needed for a status display.
QString SignInNeeded(const QString &stationDir, const QString &lastSession)
{
    std::optional<OAuthSettings> settings;
    try {
        settings = ReadOAuthSettings(stationDir);
    } catch (const Failure &) {
        return {}; // the settings check names it
    }
    if (!settings || settings->method != OAuthSettings::Method::SignIn)
        return {};
    if (!QFile::exists(PathIn(stationDir, OAuthTokenFileName)))
        return QStringLiteral(
            "Sign-in needed: the station has not signed in yet; Settings → Sign in, or zorvik --authorize");
    if (lastSession.contains(QStringLiteral("sign in again")))
        return QStringLiteral(
            "Sign-in needed: the last session's sign-in was refused; Settings → Sign in, or zorvik --authorize");
    return {};
}

void WriteProtectedOAuthSecret(StationCore &station, const QString &secret)
{
    const QString path = station.inAppDir(QLatin1String(OAuthFileName));
    QFile in(path);
    if (!in.exists())
        throw Failure(FailureKind::Settings, QStringLiteral("There is no oauth.cfg in %1").arg(station.AppDir));
    if (!in.open(QIODevice::ReadOnly))
        ThrowFileError(QStringLiteral("Cannot read"), in);
    const QByteArray bytes = in.readAll();
    in.close();
    // The line of the key as the reader finds it: the first that names it.
    static const QRegularExpression key(QStringLiteral("^\\s*client-secret(\\s|$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = ReadTextLines(path);
    qsizetype index = 0;
    while (index < lines.size() && !key.match(lines.at(index)).hasMatch())
        ++index;
    const QByteArray line = "client-secret " + station.secrets.protect(secret).toLatin1();
    // QSaveFile writes to a temporary file and replaces oauth.cfg only at commit(), which also
    // fails if an earlier write did.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        ThrowFileError(QStringLiteral("Cannot write"), out);
    out.write(ReplaceLine(bytes, int(index), line));
    if (!out.commit())
        ThrowFileError(QStringLiteral("Cannot write"), path, out.errorString());
}

// False covers no file, no secret and one already protected, so a repeated call changes nothing. A
// failed write is raised to the caller, and the log line is written only after success.
bool ProtectClearOAuthSecret(StationCore &station)
{
    std::optional<OAuthSettings> settings;
    try {
        settings = ReadOAuthSettings(station.AppDir);
    } catch (const Failure &) {
        return false; // the settings check names the problem
    }
    if (!settings || settings->clientSecret.isEmpty() || station.secrets.isProtected(settings->clientSecret))
        return false;
    WriteProtectedOAuthSecret(station, settings->clientSecret);
    WriteLog(station, QStringLiteral("The client secret in oauth.cfg was in the clear; it is stored protected now."));
    return true;
}

} // namespace zorvik

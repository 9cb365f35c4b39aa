/*
 * Tests how a station gets access tokens for its mail servers, from a local TokenService in the
 * provider's role or from a command. SignedIn joins that service to a TestStation: its constructor
 * writes oauth.cfg, signIn stores a refresh token in oauth.token, and source gives the object that
 * trades it for access tokens. Tokens in hand are shared across the process, so the tests count
 * refreshes at the service to tell a reused token from a new one. The last test covers the client
 * secret in oauth.cfg.
 */
#include "config/OAuthSettings.h"
#include "config/OAuthTokenSource.h"
#include "platform/Failure.h"
#include "support/MailStack.h"
#include "support/QtPrinters.h"
#include "support/TestStation.h"
#include "support/TokenService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUrlQuery>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// Counts the refresh requests the service has answered; before the first one there is no entry,
// which reads as 0.
int Refreshes(TokenService &tokens)
{
    return tokens.stats().value(QStringLiteral("refresh_token")).toInt();
}

// A station signed in at the token service as alice (by the device flow,
// played here without the program).
struct SignedIn {
    TokenService tokens;
    TestStation t;
    SignedIn()
    {
        t.write(QStringLiteral("oauth.cfg"), tokens.oauthCfg());
        // Tokens in hand outlive a station object, so without this a token from an earlier test
        // could be served and the refresh counts would be wrong.
        StationSignIn::forgetAll();
    }
    std::shared_ptr<AccessTokens> source()
    {
        return OAuthTokensFor(t.station.AppDir, QStringLiteral("smtp"), {}, t.secrets);
    }
    // Reads oauth.cfg anew at each call and dereferences the result, so the file must be there;
    // the constructor sees to that.
    OAuthProvider provider() { return ProviderOf(*ReadOAuthSettings(t.station.AppDir), t.secrets, 10000); }
    // The order matters: startDevice yields the user code, approveDevice accepts it as alice, and
    // only then can pollDevice return tokens. A failed ASSERT leaves just this helper, so the
    // calling test would go on without an oauth.token.
    void signIn()
    {
        OAuthProvider p = provider();
        const DeviceCode code = p.startDevice();
        ASSERT_TRUE(tokens.approveDevice(code.userCode, QStringLiteral("alice")));
        // The callback returns true at once, so polling goes on without a pause.
        WriteRefreshToken(t.station.AppDir, t.secrets, p.pollDevice(code, [](int) { return true; }).refreshToken);
    }
};

} // namespace

TEST(StationSignIn, AHeldTokenIsUsedUntilAFreshOneIsAskedForAndEachRotationIsWrittenFirst)
{
    SignedIn s;
    ASSERT_TRUE(s.tokens.running());
    s.signIn();
    const QByteArray before = s.t.read(QStringLiteral("oauth.token"));
    const std::shared_ptr<AccessTokens> source = s.source();
    ASSERT_TRUE(source);
    // False accepts a token already in hand, true insists on a new one; none is held yet, so this
    // call has to refresh.
    const AccessToken first = source->accessToken(false);
    EXPECT_TRUE(first.token.startsWith(QStringLiteral("at-")));
    EXPECT_GT(QDateTime::currentDateTimeUtc().secsTo(first.expires), 3500);
    EXPECT_EQ(Refreshes(s.tokens), 1);
    // The provider rotated the refresh token: the new one is on disk, protected.
    const QByteArray after = s.t.read(QStringLiteral("oauth.token"));
    EXPECT_NE(after, before);
    const std::optional<QString> stored = ReadRefreshToken(s.t.station.AppDir, s.t.secrets);
    // The value is dereferenced below, so the test must stop here if nothing could be read.
    ASSERT_TRUE(stored);
    EXPECT_TRUE(s.tokens.issuedTokens().contains(*stored));
    // The service knows the stored token, yet its text must not appear in the file: it is there in
    // protected form only.
    EXPECT_FALSE(after.contains(stored->toLatin1()));
    // Masks out the read bits of group and others and expects none of them to be set.
    EXPECT_EQ(QFile(s.t.path(QStringLiteral("oauth.token"))).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // Another login of the process takes the token in hand; a refused one
    // asks for a fresh token, which the stored (rotated) refresh token gets.
    EXPECT_EQ(s.source()->accessToken(false).token, first.token);
    // The count has not moved, so the second source was served from memory.
    EXPECT_EQ(Refreshes(s.tokens), 1);
    const AccessToken fresh = source->accessToken(true);
    EXPECT_NE(fresh.token, first.token);
    EXPECT_EQ(Refreshes(s.tokens), 2);
}

TEST(StationSignIn, EachWayARefreshFailsIsTypedAndSaysWhatToDo)
{
    SignedIn s;
    ASSERT_TRUE(s.tokens.running());
    // Not signed in yet.
    try {
        s.source()->accessToken(false);
        ADD_FAILURE() << "a token without a sign-in";
    } catch (const Failure &failure) {
        // Permanent, because trying again cannot help until someone signs in; the unreachable
        // provider further down is Temporary.
        EXPECT_EQ(failure.kind(), FailureKind::Permanent);
        EXPECT_EQ(failure.text(),
                  QStringLiteral("The station has not signed in yet (no oauth.token) — sign in: Settings → "
                                 "Sign in, or zorvik --authorize"));
    }
    s.signIn();
    // The first attempt failed, so no access token is held that could hide the revocation: the
    // source has to ask the service.
    s.tokens.revokeRefreshTokens();
    try {
        s.source()->accessToken(false);
        ADD_FAILURE() << "a token from a revoked sign-in";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Permanent);
        EXPECT_EQ(failure.text(),
                  QStringLiteral("refresh refused by the provider: invalid_grant (the refresh token was revoked) — "
                                 "sign in again: Settings → Sign in, or zorvik --authorize"));
    }
    // The provider out of reach: nothing listens on its port.
    const quint16 closed = FreePort();
    QByteArray cfg = s.tokens.oauthCfg();
    // Only the token address changes, to a port where nothing listens; the rest of the file stays
    // valid, so the failure comes from the connection.
    cfg.replace(s.tokens.url(QStringLiteral("/token")).toLatin1(),
                QStringLiteral("http://127.0.0.1:%1/token").arg(closed).toLatin1());
    s.t.write(QStringLiteral("oauth.cfg"), cfg);
    try {
        s.source()->accessToken(false);
        ADD_FAILURE() << "a token from nowhere";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.kind(), FailureKind::Temporary);
        // Only the start is compared, as the rest is the reason reported for the failed
        // connection.
        EXPECT_TRUE(failure.text().startsWith(QStringLiteral("The sign-in provider 127.0.0.1 cannot be reached: ")))
            << failure.text().toStdString();
    }
}

TEST(OAuthTokenSource, OnlyTheServersOfOauthCfgUseTokens)
{
    TestStation t;
    // Without an oauth.cfg the result is a null pointer, not a Failure.
    EXPECT_FALSE(OAuthTokensFor(t.station.AppDir, QStringLiteral("smtp"), {}, t.secrets));
    // oauth.cfg is the sysop's own text: no tab writes it.
    t.write(QStringLiteral("oauth.cfg"), "method command\r\ncommand /bin/echo tok\r\nservers pop3\r\n");
    EXPECT_FALSE(OAuthTokensFor(t.station.AppDir, QStringLiteral("smtp"), {}, t.secrets));
    const std::shared_ptr<AccessTokens> pop3 = OAuthTokensFor(t.station.AppDir, QStringLiteral("pop3"), {}, t.secrets);
    ASSERT_TRUE(pop3);
    // echo ends its output with a newline, which must not become part of the token.
    EXPECT_EQ(pop3->accessToken(false).token, QStringLiteral("tok"));
}

TEST(OAuthTokenSource, AClientSecretInTheClearIsProtectedAtStartAndNothingElseChanges)
{
    TestStation t;
    const QByteArray cfg = "# Gmail\r\nmethod signin\r\nprovider google\r\nclient-id 1.apps\r\nclient-secret "
                           "GOCSPX-secret\r\nservers smtp pop3\r\n";
    t.write(QStringLiteral("oauth.cfg"), cfg);
    // True means that the file was rewritten; the second call below finds nothing to do and
    // returns false.
    EXPECT_TRUE(ProtectClearOAuthSecret(t.station));
    const QByteArray written = t.read(QStringLiteral("oauth.cfg"));
    EXPECT_FALSE(written.contains("GOCSPX-secret"));
    const QList<QByteArray> lines = written.split('\n');
    // Six lines split at the newline give seven parts, the last one empty; each of the others
    // keeps its carriage return, as the comparison of the servers line shows.
    ASSERT_EQ(lines.size(), 7);
    // Parts 0 to 3 come before the secret, part 4 is the secret's own line and may differ.
    EXPECT_EQ(lines.mid(0, 4), cfg.split('\n').mid(0, 4));
    EXPECT_EQ(lines.at(5), QByteArray("servers smtp pop3\r"));
    // Reading the file back through the station's secrets must give the original value, or the
    // sign-in would break once the file is rewritten.
    EXPECT_EQ(ProviderOf(*ReadOAuthSettings(t.station.AppDir), t.secrets, 1000).client().clientSecret,
              QStringLiteral("GOCSPX-secret"));
    EXPECT_TRUE(t.logMessages().contains(
        QStringLiteral("The client secret in oauth.cfg was in the clear; it is stored protected now.")));
    // Protected once, it stays as it is.
    EXPECT_FALSE(ProtectClearOAuthSecret(t.station));
    EXPECT_EQ(t.read(QStringLiteral("oauth.cfg")), written);
}

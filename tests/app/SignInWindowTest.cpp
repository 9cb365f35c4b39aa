#include "WindowFixture.h"
#include "app/TabSettings.h"
#include "config/OAuthTokenSource.h"
#include "support/TokenService.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

using namespace zorvik;
using test::TokenService;
using test::WindowFixture;

// Sign in… sends the browser to the provider with a PKCE challenge and a
// redirect to 127.0.0.1; the test plays the browser and the user. The
// provider hands out tokens only for the verifier that belongs to the
// challenge, so the sign-in ends well only when both went out right.
TEST(SettingsTab, SignInThroughTheBrowserAndTheLoopbackRedirect)
{
    TokenService tokens;
    ASSERT_TRUE(tokens.running());
    WindowFixture w;
    w.form->show();
    w.showPage(Page::Settings);
    TabSettings *tab = w.form->tabSettings;

    // Without oauth.cfg there is nothing to sign in to.
    QTest::mouseClick(tab->ButtonSignIn, Qt::LeftButton);
    EXPECT_EQ(tab->LabelTest->text(), QStringLiteral("There is no oauth.cfg: this station logs in with its password"));
    EXPECT_TRUE(w.shell.opened.isEmpty());

    w.write(QStringLiteral("oauth.cfg"), tokens.oauthCfg());
    QTest::mouseClick(tab->ButtonSignIn, Qt::LeftButton);
    ASSERT_EQ(w.shell.opened.size(), 1);
    EXPECT_TRUE(tab->signInRunning());
    EXPECT_FALSE(tab->ButtonSignIn->isEnabled());
    const QUrl address(w.shell.opened.first());
    const QUrlQuery query(address);
    EXPECT_EQ(address.toString(QUrl::RemoveQuery), tokens.url(QStringLiteral("/authorize")));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id")), QStringLiteral("zorvik-test"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    EXPECT_TRUE(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)
                    .startsWith(QStringLiteral("http://127.0.0.1:")));

    ASSERT_TRUE(tokens.playBrowser(address, QStringLiteral("alice")));
    EXPECT_TRUE(QTest::qWaitFor([tab] { return !tab->signInRunning(); }, 20000));
    EXPECT_TRUE(tab->ButtonSignIn->isEnabled());
    EXPECT_EQ(tab->LabelTest->text(),
              QStringLiteral("Signed in; the refresh token is stored protected in oauth.token."));
    EXPECT_EQ(tokens.stats().value(QStringLiteral("authorization_code")).toInt(), 1);
    const std::optional<QString> refresh = ReadRefreshToken(w.dir.path(), w.secrets);
    ASSERT_TRUE(refresh.has_value());
    EXPECT_TRUE(tokens.issuedTokens().contains(*refresh));
    EXPECT_FALSE(w.read(QStringLiteral("oauth.token")).contains(refresh->toLatin1()));
}

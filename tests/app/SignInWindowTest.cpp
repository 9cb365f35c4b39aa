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

namespace {

// The window on its Settings tab, and a provider to sign in at.
struct SignInWindow {
    TokenService tokens;
    WindowFixture w;
    TabSettings *tab = nullptr;

    SignInWindow()
    {
        w.form->show();
        w.showPage(Page::Settings);
        tab = w.form->tabSettings;
    }
};

// The test, as alice in the browser, approves at the provider's page: the
// redirect comes back and the tab says the sign-in is done.
void ApproveInBrowser(SignInWindow &window, const QUrl &address)
{
    ASSERT_TRUE(window.tokens.playBrowser(address, QStringLiteral("alice")));
    TabSettings *tab = window.tab;
    EXPECT_TRUE(QTest::qWaitFor([tab] { return !tab->signInRunning(); }, 20000));
    EXPECT_EQ(tab->LabelTest->text(),
              QStringLiteral("Signed in; the refresh token is stored protected in oauth.token."));
}

} // namespace

// Sign in… sends the browser to the provider with a PKCE challenge and a
// redirect to 127.0.0.1; the test plays the browser and the user. The
// provider hands out tokens only for the verifier that belongs to the
// challenge, so the sign-in ends well only when both went out right.
TEST(SettingsTab, SignInThroughTheBrowserAndTheLoopbackRedirect)
{
    SignInWindow window;
    auto &[tokens, w, tab] = window;
    ASSERT_TRUE(tokens.running());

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

    ASSERT_NO_FATAL_FAILURE(ApproveInBrowser(window, address));
    EXPECT_TRUE(tab->ButtonSignIn->isEnabled());
    EXPECT_EQ(tokens.stats().value(QStringLiteral("authorization_code")).toInt(), 1);
    const std::optional<QString> refresh = ReadRefreshToken(w.dir.path(), w.secrets);
    ASSERT_TRUE(refresh.has_value());
    EXPECT_TRUE(tokens.issuedTokens().contains(*refresh));
    EXPECT_FALSE(w.read(QStringLiteral("oauth.token")).contains(refresh->toLatin1()));
}

// Google's clients come with a secret. Sign in… asks for it when oauth.cfg
// has none, protects one typed into the file in the clear, and either way
// the provider gets the secret while the file holds only its protected form.
TEST(SettingsTab, SignInStoresTheClientSecretProtected)
{
    SignInWindow window;
    auto &[tokens, w, tab] = window;
    ASSERT_TRUE(tokens.running());
    const QByteArray google = "method signin\r\nprovider google\r\nclient-id zorvik-test\r\nauth-url " +
                              tokens.url(QStringLiteral("/authorize")).toLatin1() + "\r\ntoken-url " +
                              tokens.url(QStringLiteral("/token")).toLatin1() + "\r\n";
    // The client-secret line as the file holds it now, opened.
    const auto storedSecret = [&]() -> std::optional<QString> {
        for (const QByteArray &line : w.read(QStringLiteral("oauth.cfg")).split('\n'))
            if (line.startsWith("client-secret ")) {
                const QString value = QString::fromLatin1(line.mid(14).trimmed());
                if (!w.secrets.isProtected(value))
                    return QStringLiteral("<in the clear>");
                return w.secrets.unprotect(value);
            }
        return std::nullopt;
    };
    const auto signIn = [&](const QString &expected) {
        ASSERT_EQ(w.shell.opened.size(), 1);
        ASSERT_NO_FATAL_FAILURE(ApproveInBrowser(window, QUrl(w.shell.opened.takeFirst())));
        EXPECT_EQ(tokens.stats().value(QStringLiteral("client_secret")).toString(), expected);
        EXPECT_EQ(storedSecret(), expected);
        EXPECT_FALSE(w.read(QStringLiteral("oauth.cfg")).contains(expected.toLatin1()));
    };

    // No secret in the file: asked for; cancelled, nothing is signed in or written.
    w.write(QStringLiteral("oauth.cfg"), google);
    int asked = 0;
    std::optional<QString> answer;
    tab->askClientSecret = [&] {
        ++asked;
        return answer;
    };
    QTest::mouseClick(tab->ButtonSignIn, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(w.shell.opened.isEmpty());
    EXPECT_FALSE(tab->signInRunning());
    EXPECT_TRUE(tab->LabelTest->text().startsWith(QStringLiteral("Not signed in: Google wants the client secret")));
    EXPECT_EQ(w.read(QStringLiteral("oauth.cfg")), google);

    // Typed: stored protected, sent to the provider, and not asked for again.
    answer = QStringLiteral("GOCSPX-typed-in-the-window");
    QTest::mouseClick(tab->ButtonSignIn, Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    signIn(*answer);
    QTest::mouseClick(tab->ButtonSignIn, Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    signIn(*answer);

    // Typed into the file in the clear: protected at the press, not asked for.
    w.write(QStringLiteral("oauth.cfg"), google + "client-secret GOCSPX-in-the-clear\r\n");
    QTest::mouseClick(tab->ButtonSignIn, Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    signIn(QStringLiteral("GOCSPX-in-the-clear"));
}

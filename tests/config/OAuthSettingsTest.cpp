/*
 * Hands the lines of an oauth.cfg to ParseOAuthSettings and checks the settings or the Failure
 * that results. The early tests cover the provider presets and the splitting of a token command,
 * and the table goes through refused input with the exact text of each problem. The last test
 * writes a real file, to show that ReadOAuthSettings and SettingsProblems work from the station's
 * directory and that the parser's message reaches the settings check unchanged.
 */
#include "config/OAuthSettings.h"
#include "config/SettingsCheck.h"
#include "platform/Failure.h"
#include "support/QtPrinters.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace zorvik;

namespace {

// The file name serves as the label in front of a problem; the lines come from the caller, so
// these tests need no file on disk.
OAuthSettings Parse(const QStringList &lines)
{
    return ParseOAuthSettings(lines, QStringLiteral("oauth.cfg"));
}

} // namespace

TEST(OAuthSettings, TheMicrosoftPresetFillsInWhatIsNotGiven)
{
    // The comment, the empty line, the blanks around the scope line and the double blank between
    // the servers must all have no effect.
    const OAuthSettings s =
        Parse({"# Outlook.com", "", "method signin", "provider microsoft", "client-id 1234-abcd", "servers smtp  pop3",
               "  scope https://outlook.office.com/SMTP.Send offline_access  "});
    EXPECT_EQ(s.method, OAuthSettings::Method::SignIn);
    EXPECT_EQ(s.clientId, QStringLiteral("1234-abcd"));
    EXPECT_EQ(s.tokenUrl, QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"));
    EXPECT_EQ(s.deviceUrl, QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/devicecode"));
    // A scope given in the file is used as written, while the two addresses above come from the
    // preset.
    EXPECT_EQ(s.scope, QStringLiteral("https://outlook.office.com/SMTP.Send offline_access"));
    EXPECT_TRUE(s.signsIn(QStringLiteral("smtp")));
    EXPECT_TRUE(s.signsIn(QStringLiteral("pop3")));
    // A servers line is a complete list: imap is not on it and so does not sign in with a token.
    EXPECT_FALSE(s.signsIn(QStringLiteral("imap")));
}

TEST(OAuthSettings, GoogleHasNoDeviceFlowForMailAndAllServersByDefault)
{
    const OAuthSettings s =
        Parse({"method signin", "provider google", "client-id x.apps.googleusercontent.com", "client-secret GOCSPX-1"});
    EXPECT_EQ(s.scope, QStringLiteral("https://mail.google.com/"));
    EXPECT_TRUE(s.deviceUrl.isEmpty());
    EXPECT_EQ(s.clientSecret, QStringLiteral("GOCSPX-1"));
    EXPECT_EQ(s.clientSecretLine, 4);
    for (const char *server : {"smtp", "pop3", "imap"})
        EXPECT_TRUE(s.signsIn(QLatin1String(server))) << server;
}

TEST(OAuthSettings, TheTokenCommandIsSplitWithoutAnyExpansion)
{
    // The raw string passes the backslash on to the parser. Quotes hold words together and are
    // dropped, and the backslash is taken off the semicolon, but $HOME and *.x arrive as typed
    // because no shell sees them.
    const OAuthSettings s =
        Parse({"method command", R"(command oauth2ms --encode-xoauth2=no "my account" 'a b' $HOME *.x \;)"});
    EXPECT_EQ(s.method, OAuthSettings::Method::Command);
    EXPECT_EQ(s.command, (QStringList{"oauth2ms", "--encode-xoauth2=no", "my account", "a b", "$HOME", "*.x", ";"}));
}

TEST(OAuthSettings, EachProblemNamesItsLine)
{
    const struct {
        QStringList lines;
        int line;
        const char *problem;
    } rows[] = {
        {{"method signin", "provider microsoft", "clientid 1"},
         3,
         "unknown key \"clientid\"; expected one of method, command, provider, client-id, client-secret, auth-url, "
         "token-url, "
         "device-url, scope, servers"},
        {{"method signin", "provider microsoft", "client-id 1", "client-id 2"},
         4,
         "client-id is given twice (first on line 3)"},
        {{"method"}, 1, "method has no value"},
        {{"# nothing"}, 0, "expected a method line: \"method command\" or \"method signin\""},
        {{"", "method browser"}, 2, "expected command or signin, found \"browser\""},
        {{"method command"}, 0, "method command needs a command line"},
        {{"method command", "command get-token \"unfinished"},
         2,
         "the command line cannot be read: a quote is not closed"},
        {{"method signin", "provider yahoo", "client-id 1"},
         2,
         "expected microsoft, google or custom, found \"yahoo\""},
        {{"method signin", "provider microsoft"},
         0,
         "method signin needs the client-id of the application registered with the provider"},
        {{"method signin", "provider microsoft", "client-id 1", "servers smtp pop"},
         4,
         "expected smtp, pop3 or imap, found \"pop\""},
        {{"method signin", "client-id 1", "token-url http://login.example.com/token", "auth-url https://x/a",
          "scope mail"},
         3,
         "expected an https address (http only to 127.0.0.1 or ::1), found \"http://login.example.com/token\""},
        {{"method signin", "client-id 1", "auth-url https://x/a", "scope mail"},
         0,
         "provider custom needs a token-url"},
        {{"method signin", "client-id 1", "token-url https://x/t", "scope mail"},
         0,
         "provider custom needs an auth-url or a device-url"},
        {{"method signin", "client-id 1", "token-url http://127.0.0.1:9/t", "device-url http://127.0.0.1:9/d"},
         0,
         "provider custom needs a scope"},
    };
    for (const auto &row : rows) {
        try {
            Parse(row.lines);
            // ADD_FAILURE records the row and lets the loop go on, so one run shows every row that
            // was wrongly accepted.
            ADD_FAILURE() << "accepted: " << row.lines.join(QLatin1String(" | ")).toStdString();
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.kind(), FailureKind::Settings);
            const QString expected =
                row.line > 0 ? QStringLiteral("oauth.cfg:%1: %2").arg(row.line).arg(QString::fromUtf8(row.problem))
                             : QStringLiteral("oauth.cfg: %1").arg(QString::fromUtf8(row.problem));
            EXPECT_EQ(failure.text(), expected);
        }
    }
}

TEST(OAuthSettings, TheSettingsCheckReadsTheFile)
{
    test::TestStation t;
    // A missing file gives no settings and no Failure, since a station need not use OAuth.
    EXPECT_FALSE(ReadOAuthSettings(t.station.AppDir).has_value());
    QFile file(t.station.inAppDir(QStringLiteral("oauth.cfg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("method signin\r\nprovider google\r\nclient-id 1\r\nservers smtp imap pop\r\n");
    // Closing writes out the buffered bytes; the settings check opens the file by itself and must
    // find all of it.
    file.close();
    bool found = false;
    // The station may have other problems too, so the test looks for this one anywhere in the
    // list.
    for (const Failure &problem : SettingsProblems(t.station, t.station))
        found = found || problem.text() == QStringLiteral("oauth.cfg:4: expected smtp, pop3 or imap, found \"pop\"");
    EXPECT_TRUE(found);
}

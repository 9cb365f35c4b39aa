/*
 * Checks the OAuth side of SASL with tables of inputs and expected results: which mechanism is
 * chosen from a server's offer, the exact bytes of the first response and of the reply to an
 * error, what the server's error challenge means, and where a token may be sent. The functions are
 * called directly, with no connection.
 */
#include "platform/Sasl.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zorvik;

TEST(Sasl, OauthbearerIsChosenFirstInAnyCase)
{
    using M = SaslMechanism;
    // The order of the offer does not matter, and names must match whole: "OAUTHBEARER2" and
    // "XOAUTH" choose nothing, nor does a list of password mechanisms.
    const struct {
        QStringList offered;
        std::optional<M> chosen;
    } rows[] = {
        {{"PLAIN", "XOAUTH2", "OAUTHBEARER"}, M::OAuthBearer},
        {{"xoauth2", "oauthbearer"}, M::OAuthBearer},
        {{"LOGIN", "XOAUTH2"}, M::XOAuth2},
        {{"PLAIN", "LOGIN"}, std::nullopt},
        {{}, std::nullopt},
        {{"OAUTHBEARER2", "XOAUTH"}, std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(ChooseOAuthMechanism(row.offered), row.chosen) << row.offered.join(QLatin1Char(' ')).toStdString();
}

TEST(Sasl, InitialResponsesAndErrorReplies)
{
    // The literal is split before "auth" because a hex escape takes in each hex digit that
    // follows: "\x01auth" in one piece would read the "a" as part of the escape.
    EXPECT_EQ(OAuthInitialResponse(SaslMechanism::OAuthBearer, QStringLiteral("zx1abc@outlook.com"),
                                   QStringLiteral("T0k.en"), QStringLiteral("smtp.office365.com"), 587),
              QByteArray("n,a=zx1abc@outlook.com,\x01host=smtp.office365.com\x01port=587\x01"
                         "auth=Bearer T0k.en\x01\x01"));
    // The GS2 header escapes what would end or escape its field.
    EXPECT_EQ(OAuthInitialResponse(SaslMechanism::OAuthBearer, QStringLiteral("a,b=c"), QStringLiteral("t"),
                                   QStringLiteral("h"), 1),
              QByteArray("n,a=a=2Cb=3Dc,\x01host=h\x01port=1\x01"
                         "auth=Bearer t\x01\x01"));
    // Host and port are passed here too, but XOAUTH2 carries just the user and the token.
    EXPECT_EQ(OAuthInitialResponse(SaslMechanism::XOAuth2, QStringLiteral("someone@gmail.com"),
                                   QStringLiteral("ya29.x"), QStringLiteral("imap.gmail.com"), 993),
              QByteArray("user=someone@gmail.com\x01"
                         "auth=Bearer ya29.x\x01\x01"));
    EXPECT_EQ(OAuthErrorReply(SaslMechanism::OAuthBearer), QByteArray("\x01"));
    EXPECT_EQ(OAuthErrorReply(SaslMechanism::XOAuth2), QByteArray());
}

TEST(Sasl, TheServersErrorChallengeSaysWhetherAFreshTokenMayHelp)
{
    // The status may be a JSON string or a number. 400, 401 and invalid_token count as a refused
    // token; 403 and insufficient_scope do not. A scope, if given, is added as "(wants ...)".
    const struct {
        const char *json;
        const char *status;
        bool tokenRefused;
        const char *described;
    } rows[] = {
        {R"({"status":"invalid_token","scope":"mail","schemes":"bearer"})", "invalid_token", true,
         "invalid_token (wants mail)"},
        {R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})", "400", true,
         "400 (wants https://mail.google.com/)"},
        {R"({"status":401})", "401", true, "401"},
        {R"({"status":"insufficient_scope","scope":"IMAP.AccessAsUser.All"})", "insufficient_scope", false,
         "insufficient_scope (wants IMAP.AccessAsUser.All)"},
        {R"({"status":"403"})", "403", false, "403"},
        // What cannot be read says nothing, so the token is taken as refused.
        {"not json at all", "", true, ""},
        {"", "", true, ""},
    };
    for (const auto &row : rows) {
        const OAuthChallenge challenge = ParseOAuthChallenge(row.json);
        EXPECT_EQ(challenge.status, QLatin1String(row.status)) << row.json;
        EXPECT_EQ(challenge.tokenRefused(), row.tokenRefused) << row.json;
        EXPECT_EQ(challenge.describe(), QLatin1String(row.described)) << row.json;
    }
}

TEST(Sasl, ATokenGoesOnlyUnderTlsOrToALoopbackAddress)
{
    const struct {
        const char *host;
        bool tls;
        bool may;
    } rows[] = {
        {"smtp.office365.com", true, true},
        {"smtp.office365.com", false, false},
        {"127.0.0.1", false, true},
        {"127.3.4.5", false, true},
        {"::1", false, true},
        {"[::1]", false, true},
        {"localhost", false, false},
        {"192.168.1.10", false, false},
        {"10.0.0.1", true, true},
        {"::ffff:10.0.0.1", false, false},
        {"", false, false},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MayCarryToken(QLatin1String(row.host), row.tls), row.may)
            << row.host << (row.tls ? " with TLS" : " without TLS");
}

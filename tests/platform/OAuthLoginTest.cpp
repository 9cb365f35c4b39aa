/*
 * Drives the SMTP, POP3 and IMAP clients through OAuth2 logins over a transport whose script holds
 * both sides of the conversation. A table row gives the address, the script and the outcome;
 * Check() runs it with its own transport and token source, then compares the transcript, the token
 * requests and either the mechanism or the failure. Client lines begin with "C: " and server lines
 * with "S: ", in the order they must pass. Two tests stand outside the tables: a token source that
 * fails by itself, and a token too long for a POP3 command line.
 */
#include "platform/ImapClient.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "support/FakeTokens.h"
#include "support/QtPrinters.h"
#include "support/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace zorvik;
using zorvik::test::FakeTokens;
using zorvik::test::ScriptedTransport;

namespace {

// Standard base64 with padding, as the scripts carry it: the single byte 0x01 becomes "AQ==", the
// client's answer to an OAUTHBEARER error challenge.
QString B64(const QByteArray &raw)
{
    return QString::fromLatin1(raw.toBase64());
}

// What the client must send, base64 undone, for user alice@test.
QByteArray Bearer(const char *host, int port, const char *token)
{
    // "auth=" must stay a literal of its own: a hex escape takes in all hex digits that follow, so
    // "\x01auth" would start with the byte 0x1A. For mx.test, 465 and tok1 the result is
    // n,a=alice@test,^Ahost=mx.test^Aport=465^Aauth=Bearer tok1^A^A.
    return "n,a=alice@test,\x01host=" + QByteArray(host) + "\x01port=" + QByteArray::number(port) + "\x01" +
           "auth=Bearer " + token + "\x01\x01";
}
// Unlike Bearer(), this form names neither host nor port, so one token gives the same bytes on
// every server.
QByteArray Xoauth2(const char *token)
{
    // The QByteArray around the first literal makes + a concatenation; two plain literals cannot
    // be added.
    return QByteArray("user=alice@test\x01") + "auth=Bearer " + token + "\x01\x01";
}

// Its status and scope come back in the failure text as "[invalid_token (wants mail)]", so
// changing them here means changing refusedTwice too.
const QString InvalidToken = B64(R"({"status":"invalid_token","scope":"mail","schemes":"bearer"})");
// The status is a number here, not a word. The rows that use it succeed on the second token, so
// its words are not compared with a failure text.
const QString GoogleInvalid = B64(R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})");
// This status rules out the retry: a fresh token would lack the same right, so the rows with it
// expect one token request.
const QString NoScope = B64(R"({"status":"insufficient_scope","scope":"SMTP.Send"})");

// Both parts are compared exactly: the kind tells whether trying again later makes sense, the text
// is the whole message.
struct Expected {
    FailureKind kind;
    QString text;
};

// Rows are filled by position, so a new field must go at the end or be added to every table.
struct Row {
    const char *name;
    const char *host;
    quint16 port;
    // The full conversation. It ends where the client must stop: rows that fail have no QUIT or
    // LOGOUT, because the exception leaves the login function before that call.
    QStringList script;
    // {false} is a login at the first try, {false, true} one retry that insists on a fresh token,
    // and {} a login given up before a token was asked for.
    QList<bool> requests; // fresh, per token asked for
    // Left empty in rows that fail; Check() does not look at it there.
    QByteArray mechanism; // when it logs in
    // Empty means that the login must succeed.
    std::optional<Expected> failure;
};

// The run callback gets the transport and the token source, returns the mechanism used and reports
// a refused login by throwing Failure.
template <class Run>
void Check(const Row &row, Run run)
{
    // A new source for each row, so that its first token is tok1 again and no requests are left
    // over from the row before.
    auto tokens = std::make_shared<FakeTokens>();
    ScriptedTransport transport(row.script);
    QByteArray mechanism;
    std::optional<Failure> failure;
    try {
        mechanism = run(transport, tokens);
    } catch (const Failure &error) {
        // Copied out of the handler so that the checks below run alike for logins that succeed and
        // logins that fail.
        failure = error;
    }
    // Compared for failed logins too: this is what proves that no token went out where none may.
    EXPECT_EQ(transport.transcript, row.script) << row.name;
    EXPECT_EQ(tokens->requests, row.requests) << row.name;
    // The assertion guards row.failure-> below, which must not be used on an empty optional. It
    // leaves Check() alone, so the loop goes on with the next row.
    ASSERT_EQ(failure.has_value(), row.failure.has_value())
        << row.name << ": " << (failure ? failure->text().toStdString() : "");
    if (failure) {
        EXPECT_EQ(failure->kind(), row.failure->kind) << row.name;
        EXPECT_EQ(failure->text(), row.failure->text) << row.name;
    } else {
        EXPECT_EQ(mechanism, row.mechanism) << row.name;
    }
}

// The login settings every row signs in with: alice@test by token, never by
// the password.
template <class Settings>
Settings LoginSettings(const Row &row, const std::shared_ptr<FakeTokens> &tokens)
{
    // The settings types share these five fields; what only one protocol needs, such as the HELO
    // name, is set by the caller.
    Settings settings;
    settings.host = QLatin1String(row.host);
    settings.port = row.port;
    settings.user = QStringLiteral("alice@test");
    // A password is present on purpose: a client that fell back to it would send a line the script
    // does not have.
    settings.password = QStringLiteral("never sent");
    settings.tokens = tokens;
    return settings;
}

// Signs in, quits and reports the mechanism. A refused login throws out of connectToServer(), so
// quit() is skipped and Check() catches the Failure.
QByteArray SmtpLogin(const Row &row, LineTransport &transport, const std::shared_ptr<FakeTokens> &tokens)
{
    SmtpEvents events;
    SmtpClient client(events, transport);
    SmtpSettings settings = LoginSettings<SmtpSettings>(row, tokens);
    // Appears in the scripts as "C: EHLO me".
    settings.heloName = QStringLiteral("me");
    client.connectToServer(settings);
    client.quit();
    // Read after quit(), so the client has to keep the mechanism beyond the end of the session.
    return client.loginMechanism();
}

// The POP3 counterpart of SmtpLogin(): one call both connects and logs in, and a failure there
// skips QUIT.
QByteArray Pop3Login(const Row &row, LineTransport &transport, const std::shared_ptr<FakeTokens> &tokens)
{
    Pop3Events events;
    Pop3Client client(events, transport);
    client.connectAndLogin(LoginSettings<Pop3Settings>(row, tokens));
    client.quit();
    return client.loginMechanism();
}

QByteArray ImapLogin(const Row &row, LineTransport &transport, const std::shared_ptr<FakeTokens> &tokens)
{
    ImapEvents events;
    ImapClient client(events, transport);
    client.connectAndLogin(LoginSettings<ImapSettings>(row, tokens));
    // Sends one more tagged command, which is why the IMAP scripts of successful logins end with
    // out().
    client.logout();
    return client.loginMechanism();
}

// Appended to the scripts of successful logins only.
const QStringList Quit{"C: QUIT", "S: 221 bye"};
// PLAIN is offered as well, so these rows also show that a token login is not replaced by a
// password login.
const QStringList Tls465{"C: <open tls>", "S: 220 mx.test", "C: EHLO me", "S: 250-mx.test",
                         "S: 250 AUTH PLAIN OAUTHBEARER XOAUTH2"};
// The port is part of the encoded text, so this line fits no row on another port, even for the
// same host and token.
const QString Auth465 = "C: AUTH OAUTHBEARER " + B64(Bearer("mx.test", 465, "tok1"));
// The same line with the second token, which the client must get by asking for a fresh one.
const QString Auth465Fresh = "C: AUTH OAUTHBEARER " + B64(Bearer("mx.test", 465, "tok2"));

} // namespace

// Covers how TLS is reached, which mechanism is picked and which refusals are retried. After
// STARTTLS the client must send EHLO again, since only the second answer lists AUTH. A retry stays
// on the same connection: the next AUTH follows the 535 directly.
TEST(OAuthLogin, SmtpDialogues)
{
    using K = FailureKind;
    // Built from the address, the server's last reply, the status and scope decoded from the 334
    // challenge, and the advice that follows a second refusal.
    const QString refusedTwice =
        "Login refused by mx.test:465: 535 5.7.8 Authentication failed [invalid_token (wants mail)] "
        "even with a fresh token: sign in again";
    // An error challenge must be answered before the server gives its final reply: "AQ==" for
    // OAUTHBEARER, an empty line for XOAUTH2. A 535 leads to one retry, with or without a
    // challenge, unless the challenge said insufficient_scope; a 454 ends the login as temporary
    // with one token used.
    const Row rows[] = {
        {"465: OAUTHBEARER first, the initial response on the AUTH line",
         "mx.test",
         465,
         Tls465 + QStringList{Auth465, "S: 235 2.7.0 ok"} + Quit,
         {false},
         "OAUTHBEARER",
         {}},
        {"587: only XOAUTH2 offered",
         "mx.test",
         587,
         QStringList{"C: <open>", "S: 220 mx.test", "C: EHLO me", "S: 250-mx.test", "S: 250 STARTTLS", "C: STARTTLS",
                     "S: 220 go", "C: <starttls>", "C: EHLO me", "S: 250-mx.test", "S: 250 AUTH PLAIN XOAUTH2",
                     "C: AUTH XOAUTH2 " + B64(Xoauth2("tok1")), "S: 235 ok"} +
             Quit,
         {false},
         "XOAUTH2",
         {}},
        {"another port takes STARTTLS where offered and then signs in",
         "mx.test",
         2525,
         QStringList{"C: <open>", "S: 220 mx.test", "C: EHLO me", "S: 250-mx.test", "S: 250 STARTTLS", "C: STARTTLS",
                     "S: 220 go", "C: <starttls>", "C: EHLO me", "S: 250-mx.test", "S: 250 AUTH OAUTHBEARER",
                     "C: AUTH OAUTHBEARER " + B64(Bearer("mx.test", 2525, "tok1")), "S: 235 ok"} +
             Quit,
         {false},
         "OAUTHBEARER",
         {}},
        {"no TLS to a server on the network: no token goes out",
         "mx.test",
         25,
         QStringList{"C: <open>", "S: 220 mx.test", "C: EHLO me", "S: 250-mx.test", "S: 250 AUTH OAUTHBEARER"},
         {},
         {},
         Expected{K::Permanent,
                  "mx.test:25 offers no TLS: an OAuth2 token goes only over TLS or to a loopback address"}},
        {"a bridge on loopback without TLS gets the token",
         "127.0.0.1",
         1025,
         QStringList{"C: <open>", "S: 220 bridge", "C: EHLO me", "S: 250-bridge", "S: 250 AUTH XOAUTH2 OAUTHBEARER",
                     "C: AUTH OAUTHBEARER " + B64(Bearer("127.0.0.1", 1025, "tok1")), "S: 235 ok"} +
             Quit,
         {false},
         "OAUTHBEARER",
         {}},
        {"the error challenge gets ^A, then one retry with a fresh token",
         "mx.test",
         465,
         Tls465 +
             QStringList{Auth465, "S: 334 " + InvalidToken, "C: AQ==", "S: 535 5.7.8 Authentication failed",
                         Auth465Fresh, "S: 235 ok"} +
             Quit,
         {false, true},
         "OAUTHBEARER",
         {}},
        {"refused twice: for good, saying what to do",
         "mx.test",
         465,
         Tls465 + QStringList{Auth465, "S: 334 " + InvalidToken, "C: AQ==", "S: 535 5.7.8 Authentication failed",
                              Auth465Fresh, "S: 334 " + InvalidToken, "C: AQ==", "S: 535 5.7.8 Authentication failed"},
         {false, true},
         {},
         Expected{K::Permanent, refusedTwice}},
        {"a refusal without a challenge is retried too (Microsoft's way)",
         "mx.test",
         465,
         Tls465 + QStringList{Auth465, "S: 535 5.7.3 Authentication unsuccessful", Auth465Fresh, "S: 235 ok"} + Quit,
         {false, true},
         "OAUTHBEARER",
         {}},
        {"XOAUTH2's base64 JSON error gets an empty reply",
         "mx.test",
         587,
         QStringList{"C: <open>", "S: 220 mx.test", "C: EHLO me", "S: 250-mx.test", "S: 250 STARTTLS", "C: STARTTLS",
                     "S: 220 go", "C: <starttls>", "C: EHLO me", "S: 250-mx.test", "S: 250 AUTH XOAUTH2",
                     "C: AUTH XOAUTH2 " + B64(Xoauth2("tok1")), "S: 334 " + GoogleInvalid,
                     "C: ", "S: 535-5.7.8 Username and Password not accepted", "S: 535 5.7.8 Learn more",
                     "C: AUTH XOAUTH2 " + B64(Xoauth2("tok2")), "S: 235 2.7.0 Accepted"} +
             Quit,
         {false, true},
         "XOAUTH2",
         {}},
        {"a token without the right scope is not retried",
         "mx.test",
         465,
         Tls465 + QStringList{Auth465, "S: 334 " + NoScope, "C: AQ==", "S: 535 5.7.8 no"},
         {false},
         {},
         Expected{K::Permanent,
                  "Login refused by mx.test:465: 535 5.7.8 no [insufficient_scope (wants SMTP.Send)]: the token "
                  "does not give this right; check scope in oauth.cfg, then sign in again"}},
        {"a refusal for now stays temporary and is not retried",
         "mx.test",
         465,
         Tls465 + QStringList{Auth465, "S: 454 4.7.0 Temporary authentication failure"},
         {false},
         {},
         Expected{K::Temporary, "Login refused by mx.test:465: 454 4.7.0 Temporary authentication failure"}},
        {"no OAuth2 mechanism offered",
         "mx.test",
         465,
         QStringList{"C: <open tls>", "S: 220 mx.test", "C: EHLO me", "S: 250-mx.test", "S: 250 AUTH PLAIN LOGIN"},
         {},
         {},
         Expected{K::Permanent, "mx.test offers no OAuth2 login (OAUTHBEARER or XOAUTH2) on port 465"}},
    };
    for (const Row &row : rows)
        Check(row, [&](LineTransport &transport, const std::shared_ptr<FakeTokens> &tokens) {
            // The row is captured by reference, which is enough because Check() calls this before
            // the loop moves on.
            return SmtpLogin(row, transport, tokens);
        });
}

// When no token can be had, the client must pass the source's Failure on unchanged, without the
// "Login refused by" it puts before a server's refusal.
TEST(OAuthLogin, TheTokensOwnFailureEndsTheLoginAsItIs)
{
    // Both kinds are tried, so a client that turned every token failure into one fixed kind would
    // be caught.
    for (const FailureKind kind : {FailureKind::Temporary, FailureKind::Permanent}) {
        auto tokens = std::make_shared<FakeTokens>();
        tokens->failure =
            Failure(kind, QStringLiteral("refresh refused by the provider: invalid_grant — sign in again"));
        // The script stops after the EHLO answer, the point where the token is needed.
        ScriptedTransport transport(Tls465);
        SmtpEvents events;
        SmtpClient client(events, transport);
        SmtpSettings settings;
        settings.host = QStringLiteral("mx.test");
        settings.port = 465;
        settings.heloName = QStringLiteral("me");
        settings.tokens = tokens;
        try {
            client.connectToServer(settings);
            // Reached only if connectToServer() returns; the handler below holds the real
            // expectations.
            ADD_FAILURE() << "logged in without a token";
        } catch (const Failure &error) {
            EXPECT_EQ(error.kind(), kind);
            EXPECT_EQ(error.text(), tokens->failure->text());
        }
        // Equality means that neither an AUTH nor a QUIT line was sent after the token source
        // failed.
        EXPECT_EQ(transport.transcript, Tls465);
    }
}

// The same rules in POP3 terms: [AUTH] in the -ERR line leads to a retry with a fresh token,
// [SYS/TEMP] ends the login as temporary. Capabilities are asked for again after STLS, and the
// SASL line counts in lower case too. A server that refuses CAPA counts as offering no OAuth2
// mechanism.
TEST(OAuthLogin, Pop3Dialogues)
{
    using K = FailureKind;
    // XOAUTH2 is listed first here, yet the rows expect OAUTHBEARER: the client's preference
    // decides, not the server's order.
    const QStringList capa995{
        "C: <open tls>", "S: +OK ready", "C: CAPA", "S: +OK", "S: TOP", "S: SASL PLAIN XOAUTH2 OAUTHBEARER", "S: ."};
    // With tok1 the response is 57 bytes, 76 in base64, so the whole line has 93 characters and
    // stays within the 255 octets of a POP3 command.
    const QString auth995 = "C: AUTH OAUTHBEARER " + B64(Bearer("pop.test", 995, "tok1"));
    const QString auth995Fresh = "C: AUTH OAUTHBEARER " + B64(Bearer("pop.test", 995, "tok2"));
    const QStringList quit{"C: QUIT", "S: +OK bye"};
    // A token the size of a real one: the AUTH line may not carry it (255 octets).
    const Row rows[] = {
        {"995: OAUTHBEARER with the initial response",
         "pop.test",
         995,
         capa995 + QStringList{auth995, "S: +OK logged in"} + quit,
         {false},
         "OAUTHBEARER",
         {}},
        {"110: STLS, CAPA again, then XOAUTH2",
         "pop.test",
         110,
         QStringList{"C: <open>", "S: +OK ready", "C: CAPA", "S: +OK", "S: STLS", "S: .", "C: STLS", "S: +OK begin",
                     "C: <starttls>", "C: CAPA", "S: +OK", "S: sasl xoauth2", "S: .",
                     "C: AUTH XOAUTH2 " + B64(Xoauth2("tok1")), "S: +OK"} +
             quit,
         {false},
         "XOAUTH2",
         {}},
        {"the error challenge gets ^A, then one retry",
         "pop.test",
         995,
         capa995 +
             QStringList{auth995, "S: + " + InvalidToken, "C: AQ==", "S: -ERR [AUTH] Authentication failed",
                         auth995Fresh, "S: +OK"} +
             quit,
         {false, true},
         "OAUTHBEARER",
         {}},
        {"refused twice",
         "pop.test",
         995,
         capa995 + QStringList{auth995, "S: -ERR [AUTH] Authentication failed", auth995Fresh,
                               "S: -ERR [AUTH] Authentication failed"},
         {false, true},
         {},
         Expected{K::Permanent, "Login refused by pop.test:995: -ERR [AUTH] Authentication failed even with a fresh "
                                "token: sign in again"}},
        {"a refusal for now",
         "pop.test",
         995,
         capa995 + QStringList{auth995, "S: -ERR [SYS/TEMP] try later"},
         {false},
         {},
         Expected{K::Temporary, "Login refused by pop.test:995: -ERR [SYS/TEMP] try later"}},
        {"no STLS to a server on the network: no token goes out",
         "pop.test",
         110,
         QStringList{"C: <open>", "S: +OK ready", "C: CAPA", "S: +OK", "S: SASL OAUTHBEARER", "S: ."},
         {},
         {},
         Expected{K::Permanent,
                  "pop.test:110 offers no TLS: an OAuth2 token goes only over TLS or to a loopback address"}},
        {"no CAPA: no OAuth2 mechanism",
         "pop.test",
         995,
         QStringList{"C: <open tls>", "S: +OK ready", "C: CAPA", "S: -ERR what?"},
         {},
         {},
         Expected{K::Permanent, "pop.test offers no OAuth2 login (OAUTHBEARER or XOAUTH2) on port 995"}},
    };
    for (const Row &row : rows)
        Check(row, [&](LineTransport &transport, const std::shared_ptr<FakeTokens> &tokens) {
            return Pop3Login(row, transport, tokens);
        });
}

// A real token is far longer than a POP3 AUTH line may be: it follows the
// server's empty challenge.
TEST(OAuthLogin, Pop3LongTokenFollowsTheEmptyChallenge)
{
    // Swaps in a token of 300 characters and otherwise keeps the behaviour of FakeTokens.
    class LongTokens : public FakeTokens {
    public:
        AccessToken accessToken(bool fresh) override
        {
            // Called for its effect on the base class; the short token it returns is dropped.
            FakeTokens::accessToken(fresh);
            return {QString(300, QLatin1Char('t')), {}};
        }
    };
    auto tokens = std::make_shared<LongTokens>();
    // The 300 characters must match those of LongTokens. The response grows to 353 bytes, 472 in
    // base64, far beyond a 255 octet line. The temporary array lives until Bearer() has returned,
    // so its pointer stays valid for the call.
    const QByteArray ir = Bearer("pop.test", 995, QByteArray(300, 't').constData());
    // AUTH goes out with the mechanism alone; the response follows as a line of its own once the
    // server has sent "+ ".
    const QStringList script{"C: <open tls>",
                             "S: +OK ready",
                             "C: CAPA",
                             "S: +OK",
                             "S: SASL OAUTHBEARER",
                             "S: .",
                             "C: AUTH OAUTHBEARER",
                             "S: + ",
                             "C: " + B64(ir),
                             "S: +OK",
                             "C: QUIT",
                             "S: +OK"};
    ScriptedTransport transport(script);
    Pop3Events events;
    Pop3Client client(events, transport);
    Pop3Settings settings;
    settings.host = QStringLiteral("pop.test");
    settings.port = 995;
    settings.user = QStringLiteral("alice@test");
    settings.tokens = tokens;
    // An exception is recorded as a failure without ending the test, so the transcript is still
    // compared and shows how far the login got.
    EXPECT_NO_THROW({
        client.connectAndLogin(settings);
        client.quit();
    });
    EXPECT_EQ(transport.transcript, script);
}

// Adds what is special to IMAP: tags that count the commands, the initial response that needs
// SASL-IR, and capabilities that may arrive in the greeting, untagged during the login or in its
// tagged answer.
TEST(OAuthLogin, ImapDialogues)
{
    using K = FailureKind;
    // The greeting already lists the capabilities, so the first command, a1, is the login itself.
    const QStringList greet993{"C: <open tls>",
                               "S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN AUTH=XOAUTH2 AUTH=OAUTHBEARER] ready"};
    const QString ir993 = "C: a1 AUTHENTICATE OAUTHBEARER " + B64(Bearer("imap.test", 993, "tok1"));
    // The retry is a new command and takes the next tag, a2, besides the new token.
    const QString ir993Fresh = "C: a2 AUTHENTICATE OAUTHBEARER " + B64(Bearer("imap.test", 993, "tok2"));
    // Names the capabilities, so no CAPABILITY command follows and the logout gets a3.
    const QString loggedIn2 = "S: a2 OK [CAPABILITY IMAP4rev1 IDLE] Logged in";
    // The tag is one more than the number of commands sent before: after a login with a1 alone,
    // out(2) expects "a2 LOGOUT", the BYE and "a2 OK".
    const auto out = [](int tag) {
        return QStringList{QStringLiteral("C: a%1 LOGOUT").arg(tag), "S: * BYE", QStringLiteral("S: a%1 OK").arg(tag)};
    };
    // On 143: STARTTLS, then what the server offers under TLS; no SASL-IR there.
    const QStringList tls143{"C: <open>",
                             "S: * OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready",
                             "C: a1 STARTTLS",
                             "S: a1 OK begin",
                             "C: <starttls>",
                             "C: a2 CAPABILITY",
                             "S: * CAPABILITY IMAP4rev1 AUTH=XOAUTH2",
                             "S: a2 OK done"};
    // The text starts at NO: the tag of the server's line is not part of the message.
    const QString failed = "Login refused by imap.test:993: NO [AUTHENTICATIONFAILED] Authentication failed.";
    // In the row refused twice only the first refusal comes with an error challenge, and the
    // expected text has no bracketed status: the details belong to the last attempt. A bare "a1 OK
    // Logged in" makes the client ask with a2 CAPABILITY, which moves the logout to a3.
    const Row rows[] = {
        {"993: OAUTHBEARER first, the initial response on the command (SASL-IR)",
         "imap.test",
         993,
         greet993 + QStringList{ir993, "S: a1 OK [CAPABILITY IMAP4rev1 IDLE] Logged in"} + out(2),
         {false},
         "OAUTHBEARER",
         {}},
        {"143 without SASL-IR: XOAUTH2 after the empty continuation; an untagged CAPABILITY counts",
         "imap.test",
         143,
         tls143 +
             QStringList{"C: a3 AUTHENTICATE XOAUTH2", "S: + ", "C: " + B64(Xoauth2("tok1")),
                         "S: * CAPABILITY IMAP4rev1 IDLE", "S: a3 OK Logged in"} +
             out(4),
         {false},
         "XOAUTH2",
         {}},
        {"the login's answer names no capabilities: they are asked for",
         "imap.test",
         993,
         greet993 +
             QStringList{ir993, "S: a1 OK Logged in", "C: a2 CAPABILITY", "S: * CAPABILITY IMAP4rev1",
                         "S: a2 OK done"} +
             out(3),
         {false},
         "OAUTHBEARER",
         {}},
        {"the error challenge gets ^A, then one retry with a fresh token",
         "imap.test",
         993,
         greet993 +
             QStringList{ir993, "S: + " + InvalidToken,
                         "C: AQ==", "S: a1 NO [AUTHENTICATIONFAILED] Authentication failed.", ir993Fresh, loggedIn2} +
             out(3),
         {false, true},
         "OAUTHBEARER",
         {}},
        {"XOAUTH2's base64 JSON error gets an empty reply, then one retry",
         "imap.test",
         143,
         tls143 +
             QStringList{"C: a3 AUTHENTICATE XOAUTH2", "S: + ", "C: " + B64(Xoauth2("tok1")), "S: + " + GoogleInvalid,
                         "C: ", "S: a3 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)",
                         "C: a4 AUTHENTICATE XOAUTH2", "S: + ", "C: " + B64(Xoauth2("tok2")),
                         "S: a4 OK [CAPABILITY IMAP4rev1] Logged in"} +
             out(5),
         {false, true},
         "XOAUTH2",
         {}},
        {"refused twice: for good, saying what to do",
         "imap.test",
         993,
         greet993 + QStringList{ir993, "S: + " + InvalidToken,
                                "C: AQ==", "S: a1 NO [AUTHENTICATIONFAILED] Authentication failed.", ir993Fresh,
                                "S: a2 NO [AUTHENTICATIONFAILED] Authentication failed."},
         {false, true},
         {},
         Expected{K::Permanent, failed + " even with a fresh token: sign in again"}},
        {"a token without the right scope is not retried",
         "imap.test",
         993,
         greet993 + QStringList{ir993, "S: + " + NoScope, "C: AQ==", "S: a1 NO [AUTHORIZATIONFAILED] no"},
         {false},
         {},
         Expected{K::Permanent, "Login refused by imap.test:993: NO [AUTHORIZATIONFAILED] no [insufficient_scope "
                                "(wants SMTP.Send)]: the token does not give this right; check scope in oauth.cfg, "
                                "then sign in again"}},
        {"a refusal for now stays temporary and is not retried",
         "imap.test",
         993,
         greet993 + QStringList{ir993, "S: a1 NO [UNAVAILABLE] Temporary authentication failure"},
         {false},
         {},
         Expected{K::Temporary, "Login refused by imap.test:993: NO [UNAVAILABLE] Temporary authentication failure"}},
        {"no STARTTLS to a server on the network: no token goes out",
         "imap.test",
         1143,
         QStringList{"C: <open>", "S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=OAUTHBEARER] ready"},
         {},
         {},
         Expected{K::Permanent,
                  "imap.test:1143 offers no TLS: an OAuth2 token goes only over TLS or to a loopback address"}},
        {"a bridge on loopback without TLS gets the token",
         "127.0.0.1",
         1143,
         QStringList{"C: <open>", "S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2 AUTH=OAUTHBEARER] bridge",
                     "C: a1 AUTHENTICATE OAUTHBEARER " + B64(Bearer("127.0.0.1", 1143, "tok1")),
                     "S: a1 OK [CAPABILITY IMAP4rev1] Logged in"} +
             out(2),
         {false},
         "OAUTHBEARER",
         {}},
        {"no OAuth2 mechanism offered",
         "imap.test",
         993,
         QStringList{"C: <open tls>", "S: * OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] ready"},
         {},
         {},
         Expected{K::Permanent, "imap.test offers no OAuth2 login (OAUTHBEARER or XOAUTH2) on port 993"}},
    };
    for (const Row &row : rows)
        Check(row, [&](LineTransport &transport, const std::shared_ptr<FakeTokens> &tokens) {
            // A Failure thrown here passes through the lambda to the handler in Check().
            return ImapLogin(row, transport, tokens);
        });
}

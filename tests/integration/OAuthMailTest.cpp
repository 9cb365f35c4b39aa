#include "StackStation.h"
#include "config/ExportTable.h"
#include "config/ImportSettings.h"
#include "config/OAuthTokenSource.h"
#include "inbound/ImapReceive.h"
#include "inbound/ReceiveSequence.h"
#include "outbound/SendSequences.h"
#include "platform/ImapClient.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "session/SessionHistory.h"
#include "support/MailStack.h"
#include "support/QtPrinters.h"
#include "support/RecordingView.h"
#include "support/TokenService.h"
#include "support/ProgramEnvironment.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <initializer_list>

using namespace zorvik;
using namespace zorvik::test;

namespace {

// A station whose mailbox signs in by OAuth2 only: its zorvik.cfg holds a
// wrong password, so every login that works was made with a token.
struct OAuthStation {
    QTemporaryDir home; // the program's private data folder: its secret key
    QString root;
    RecordingView view;
    SodiumSecretStore secrets;
    Station station;

    OAuthStation(const QString &user, const MailStack &stack, const TokenService &tokens)
        : root(home.filePath(QStringLiteral("station"))),
          secrets(data() + QStringLiteral("/zorvik/secret.key")),
          station(view, SystemClock::instance(), SystemShell::instance(), secrets)
    {
        SetUpStackStation(station, root, user, user, stack);
        station.Password = QStringLiteral("not-the-password");
        SaveMainSettings(station, station);
        WriteStationFile(root, QStringLiteral("oauth.cfg"), tokens.oauthCfg());
    }
    QString data() const { return home.filePath(QStringLiteral("data")); }
    // Receives by IMAP from the stack instead of POP3 (on port 0: the
    // stack's IMAP port).
    void receiveByImap(const MailStack &stack, quint16 port = 0)
    {
        station.PopPort = QString::number(port ? port : stack.imapPort);
        SaveMainSettings(station, station);
        ImportSettings import = station;
        import.ImportProtocol = MailProtocol::Imap;
        SaveImportSettings(station, station, import);
    }

    QProcessEnvironment environment() const { return WindowlessEnvironment(data()); }
    int run(const QStringList &arguments, QProcess &process) const
    {
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(root);
        process.start(QStringLiteral(ZORVIK_BINARY), arguments);
        process.waitForFinished(120000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    int go() const
    {
        QProcess process;
        return run({QStringLiteral("GO")}, process);
    }
    // zorvik --authorize, with the test as the user who types the code.
    int authorize(TokenService &tokens, const QString &username, QString *output = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(root);
        process.start(QStringLiteral(ZORVIK_BINARY), {QStringLiteral("--authorize")});
        static const QRegularExpression prompt(QStringLiteral("open (\\S+) and enter the code (\\S+)"));
        QString shown;
        while (process.waitForReadyRead(20000)) {
            shown += QString::fromLocal8Bit(process.readAllStandardOutput());
            const QRegularExpressionMatch match = prompt.match(shown);
            if (match.hasMatch()) {
                EXPECT_EQ(match.captured(1), tokens.url(QStringLiteral("/user/activate")));
                EXPECT_TRUE(tokens.approveDevice(match.captured(2), username));
                break;
            }
        }
        process.waitForFinished(60000);
        shown += QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
        if (output)
            *output = shown;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    QString lastSession() const
    {
        const QList<SessionRecord> history = ReadSessionHistory(root);
        return history.isEmpty() ? QString()
                                 : ResultName(history.last().result) + QStringLiteral(": ") + history.last().text;
    }
    // The BBS's export file waits in row 1, for bob.
    void queueForBob(const QByteArray &exportFile)
    {
        ExportGridTexts grid;
        grid[0] = {QStringLiteral("gate.out"), QStringLiteral("bob@localhost")};
        station.ExportTable[0] = {QStringLiteral("1"), QStringLiteral("gate.out"), QStringLiteral("bob@localhost"),
                                  QStringLiteral("0")};
        WriteExportCfg(station, station, grid);
        WriteStationFile(root, QStringLiteral("exp/gate.out"), exportFile);
    }
    // Every file the station and its program wrote that holds the text.
    QStringList filesHolding(const QString &text) const
    {
        QStringList found;
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toLatin1()))
                found.append(file.fileName());
        }
        return found;
    }
};

// Alice's and Bob's stations on one mail stack whose servers ask the token
// service about each OAuth2 login.
struct OAuthPair {
    TokenService tokens;
    MailStack stack;
    OAuthStation a;
    OAuthStation b;

    explicit OAuthPair(bool tls)
        : stack({QStringLiteral("alice:alice-pw"), QStringLiteral("bob:bob-pw")}, tls,
                tokens.url(QStringLiteral("/introspect"))),
          a(QStringLiteral("alice"), stack, tokens),
          b(QStringLiteral("bob"), stack, tokens)
    {
    }
};

void ExpectRunning(const OAuthPair &pair)
{
    ASSERT_TRUE(pair.tokens.running());
    ASSERT_TRUE(pair.stack.running()) << pair.stack.error().toStdString();
}

// A session after the provider revoked the sign-in is refused for good and
// tells the sysop to sign in again.
void ExpectRevokedForGood(const OAuthStation &station)
{
    EXPECT_EQ(station.go(), ExitFailed);
    const QString last = station.lastSession();
    EXPECT_TRUE(last.contains(QStringLiteral("refresh refused by the provider: invalid_grant"))) << last.toStdString();
    EXPECT_TRUE(last.contains(QStringLiteral("sign in again"))) << last.toStdString();
}

// No token the provider issued, access or refresh, stands in the clear in
// any file the stations wrote; at least `least` were issued.
void ExpectNoTokenInAnyFile(TokenService &tokens, std::initializer_list<const OAuthStation *> stations, int least)
{
    const QStringList issued = tokens.issuedTokens();
    EXPECT_GE(issued.size(), least);
    for (const QString &token : issued)
        for (const OAuthStation *station : stations)
            EXPECT_EQ(station->filesHolding(token), QStringList()) << token.toStdString();
}

// A sends the export file in a whole session, B receives it in one and hands
// it to the BBS.
void CarryToBob(OAuthStation &a, OAuthStation &b, MailStack &stack, const QByteArray &gate)
{
    a.queueForBob(gate);
    ASSERT_EQ(a.go(), ExitDone) << a.lastSession().toStdString();
    ASSERT_TRUE(stack.waitForCount(QStringLiteral("bob"), 1));
    ASSERT_EQ(b.go(), ExitDone) << b.lastSession().toStdString();
    EXPECT_EQ(b.lastSession(), QStringLiteral("done: sent 0, received 1"));
    EXPECT_TRUE(ReadStationFile(b.root, QStringLiteral("in/mail.in")).startsWith(gate));
}

int Count(TokenService &tokens, const char *grant)
{
    return tokens.stats().value(QLatin1String(grant)).toInt();
}

// Logs in twice in one process, the second time after the provider let the
// access tokens lapse: each round takes exactly one refresh.
template <class Login>
void ExpectOneRefreshPerRound(TokenService &tokens, Login login)
{
    for (int round = 0; round < 2; ++round) {
        const int before = Count(tokens, "refresh_token");
        if (round == 1)
            tokens.expireAccessTokens();
        login(round);
        EXPECT_EQ(Count(tokens, "refresh_token") - before, 1) << round;
    }
}

} // namespace

TEST(OAuthMail, SignInByDeviceCodeThenSendAndReceiveRefreshAndRevoke)
{
    OAuthPair pair(false);
    ASSERT_NO_FATAL_FAILURE(ExpectRunning(pair));
    auto &[tokens, stack, a, b] = pair;

    // Not signed in yet: the session is refused for good and says what to do.
    EXPECT_EQ(a.go(), ExitFailed);
    EXPECT_TRUE(a.lastSession().contains(QStringLiteral("not signed in yet"))) << a.lastSession().toStdString();
    QProcess waiting;
    EXPECT_EQ(a.run({QStringLiteral("--status")}, waiting), ExitFailed) << "the failed session needs the sysop";
    EXPECT_TRUE(
        QString::fromUtf8(waiting.readAllStandardOutput())
            .contains(QStringLiteral(
                "Sign-in needed: the station has not signed in yet; Settings → Sign in, or zorvik --authorize")));

    QString shown;
    ASSERT_EQ(a.authorize(tokens, QStringLiteral("alice"), &shown), ExitDone) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Signed in"))) << shown.toStdString();
    ASSERT_EQ(b.authorize(tokens, QStringLiteral("bob")), ExitDone);
    EXPECT_EQ(Count(tokens, "device_code"), 2);

    // The check signs in as a session would and says how.
    QProcess signedIn;
    EXPECT_EQ(a.run({QStringLiteral("--check-config"), QStringLiteral("--connect")}, signedIn), ExitDone);
    const QString said = QString::fromLocal8Bit(signedIn.readAllStandardOutput());
    for (const QString &line :
         {QStringLiteral("SMTP 127.0.0.1:%1: connected, signed in as alice with OAUTHBEARER, token valid ")
              .arg(stack.smtpPort),
          QStringLiteral("POP3 127.0.0.1:%1: connected, signed in as alice with OAUTHBEARER, token valid ")
              .arg(stack.popPort)})
        EXPECT_TRUE(
            QRegularExpression(QRegularExpression::escape(line) + QStringLiteral("(59|60) min")).match(said).hasMatch())
            << said.toStdString();

    const QByteArray gate = BbsFixture("02-basic-crlf.gate.out");
    ASSERT_NO_FATAL_FAILURE(CarryToBob(a, b, stack, gate));

    // In one process: a token the server no longer takes is refreshed once
    // and the login goes on, for SMTP and POP3 alike.
    StationSignIn::forgetAll();
    ReadMainSettings(a.station, a.station);
    const SmtpSettings smtp = SmtpSettingsOf(a.station, a.root);
    ASSERT_TRUE(smtp.tokens);
    // The first round refreshes once for both logins; the second once
    // more, when the server refuses the token held.
    ExpectOneRefreshPerRound(tokens, [&](int round) {
        SmtpEvents smtpEvents;
        SmtpClient client(smtpEvents);
        ASSERT_NO_THROW(client.connectToServer(smtp)) << round;
        EXPECT_EQ(client.loginMechanism(), QByteArray("OAUTHBEARER"));
        client.quit();
        Pop3Events popEvents;
        Pop3Client pop(popEvents);
        ASSERT_NO_THROW(pop.connectAndLogin(Pop3SettingsOf(a.station, a.root))) << round;
        EXPECT_EQ(pop.loginMechanism(), QByteArray("OAUTHBEARER"));
        pop.quit();
    });

    // The provider revokes the sign-in: refused for good, "sign in again".
    tokens.revokeRefreshTokens();
    WriteStationFile(a.root, QStringLiteral("exp/gate.out"), gate);
    QFile::remove(a.root + QStringLiteral("/in/mail.in")); // the BBS took in what came before
    ExpectRevokedForGood(a);
    QProcess refused;
    EXPECT_EQ(a.run({QStringLiteral("--status")}, refused), ExitFailed) << "the failed session needs the sysop";
    EXPECT_TRUE(QString::fromUtf8(refused.readAllStandardOutput())
                    .contains(QStringLiteral("Sign-in needed: the last session's sign-in was refused")));
    QProcess check;
    EXPECT_EQ(a.run({QStringLiteral("--check-config"), QStringLiteral("--connect")}, check), ExitFailed);
    EXPECT_TRUE(
        QString::fromLocal8Bit(check.readAllStandardOutput())
            .contains(QStringLiteral(
                "refresh refused by the provider: invalid_grant (the refresh token was revoked) — sign in again")));

    // No token, access or refresh, in the clear in any file either station wrote.
    ExpectNoTokenInAnyFile(tokens, {&a, &b}, 8);
}

TEST(OAuthMail, ImapReceivesByTokenAndOAuthCfgDecidesWhichServersSignIn)
{
    OAuthPair pair(false);
    ASSERT_NO_FATAL_FAILURE(ExpectRunning(pair));
    auto &[tokens, stack, a, b] = pair;
    b.receiveByImap(stack);
    ASSERT_EQ(a.authorize(tokens, QStringLiteral("alice")), ExitDone);
    ASSERT_EQ(b.authorize(tokens, QStringLiteral("bob")), ExitDone);

    const QByteArray gate = BbsFixture("02-basic-crlf.gate.out");
    ASSERT_NO_FATAL_FAILURE(CarryToBob(a, b, stack, gate));
    EXPECT_EQ(stack.messages(QStringLiteral("bob")).size(), 0) << "taken and removed over IMAP";

    // In one process: the token Dovecot no longer takes is refreshed once.
    StationSignIn::forgetAll();
    ReadMainSettings(b.station, b.station);
    const ImapSettings imap = ImapSettingsOf(b.station, b.root);
    ASSERT_TRUE(imap.tokens);
    ExpectOneRefreshPerRound(tokens, [&](int round) {
        ImapEvents events;
        ImapClient client(events);
        ASSERT_NO_THROW(client.connectAndLogin(imap)) << round;
        EXPECT_EQ(client.loginMechanism(), QByteArray("OAUTHBEARER"));
        EXPECT_TRUE(client.offers("IDLE")) << "what the server offers after the login is known";
        EXPECT_EQ(client.examine(QStringLiteral("INBOX")).exists, 0u);
        client.logout();
    });

    // IMAP left out of "servers": its login takes zorvik.cfg's password,
    // which is wrong here, while POP3 still signs in by token.
    WriteStationFile(b.root, QStringLiteral("oauth.cfg"), tokens.oauthCfg() + "servers smtp pop3\r\n");
    EXPECT_FALSE(ImapSettingsOf(b.station, b.root).tokens);
    EXPECT_TRUE(Pop3SettingsOf(b.station, b.root).tokens);
    QFile::remove(b.root + QStringLiteral("/in/mail.in")); // the BBS took in what came before
    EXPECT_EQ(b.go(), ExitFailed);
    EXPECT_TRUE(b.lastSession().contains(QStringLiteral("Login refused by 127.0.0.1:%1").arg(stack.imapPort)))
        << b.lastSession().toStdString();
    WriteStationFile(b.root, QStringLiteral("oauth.cfg"), tokens.oauthCfg());

    // A revoked sign-in: the IMAP session is refused for good, "sign in again".
    tokens.revokeRefreshTokens();
    ExpectRevokedForGood(b);

    ExpectNoTokenInAnyFile(tokens, {&a, &b}, 6);
}

// Ports 465, 993 and 995 speak TLS from the first byte, and any other port
// starts it where the server offers it: the token goes over TLS to the real
// Postfix and Dovecot, and the servers log each OAuth2 login as made under TLS.
TEST(OAuthMail, TheTokenGoesOverTlsToTheRealServers)
{
    OAuthPair pair(true);
    ASSERT_NO_FATAL_FAILURE(ExpectRunning(pair));
    auto &[tokens, stack, a, b] = pair;
    for (OAuthStation *station : {&a, &b})
        ASSERT_TRUE(QFile::copy(stack.caFile(), station->root + QStringLiteral("/cacert.pem")));
    a.station.SmtpPort = QStringLiteral("465");
    a.station.PopPort = QStringLiteral("995");
    SaveMainSettings(a.station, a.station);
    b.station.SmtpPort = QStringLiteral("587");
    SaveMainSettings(b.station, b.station);
    b.receiveByImap(stack, 993);
    ASSERT_EQ(a.authorize(tokens, QStringLiteral("alice")), ExitDone);
    ASSERT_EQ(b.authorize(tokens, QStringLiteral("bob")), ExitDone);

    // Whole sessions: A sends on 465, B receives on 993 (and sends nothing on 587).
    const QByteArray gate = BbsFixture("02-basic-crlf.gate.out");
    ASSERT_NO_FATAL_FAILURE(CarryToBob(a, b, stack, gate));

    // Each way in to each server, in one process.
    StationSignIn::forgetAll();
    ReadMainSettings(a.station, a.station);
    struct Way {
        const char *protocol;
        quint16 port;
    };
    const Way ways[] = {{"SMTP", 465},          {"SMTP", 587}, {"POP", 995},
                        {"POP", stack.popPort}, {"IMAP", 993}, {"IMAP", stack.imapPort}};
    for (const Way &way : ways) {
        const QString port = QString::number(way.port);
        const QString what = QStringLiteral("%1 %2").arg(QLatin1String(way.protocol), port);
        QByteArray mechanism;
        bool startedTls = false;
        if (QLatin1String(way.protocol) == QLatin1String("SMTP")) {
            class Tls : public SmtpEvents {
            public:
                bool &started;
                explicit Tls(bool &s) : started(s) {}
                void smtpTlsStarted() override { started = true; }
            } events(startedTls);
            SmtpSettings smtp = SmtpSettingsOf(a.station, a.root);
            smtp.port = way.port;
            SmtpClient client(events);
            ASSERT_NO_THROW(client.connectToServer(smtp)) << what.toStdString();
            mechanism = client.loginMechanism();
            client.quit();
        } else if (QLatin1String(way.protocol) == QLatin1String("POP")) {
            class Tls : public Pop3Events {
            public:
                bool &started;
                explicit Tls(bool &s) : started(s) {}
                void pop3TlsStarted() override { started = true; }
            } events(startedTls);
            Pop3Settings pop = Pop3SettingsOf(a.station, a.root);
            pop.port = way.port;
            Pop3Client client(events);
            ASSERT_NO_THROW(client.connectAndLogin(pop)) << what.toStdString();
            mechanism = client.loginMechanism();
            client.quit();
        } else {
            ImapSettings imap = ImapSettingsOf(a.station, a.root);
            imap.port = way.port;
            ImapEvents events;
            ImapClient client(events);
            ASSERT_NO_THROW(client.connectAndLogin(imap)) << what.toStdString();
            mechanism = client.loginMechanism();
            client.logout();
        }
        EXPECT_EQ(mechanism, QByteArray("OAUTHBEARER")) << what.toStdString();
        if (way.port == 587 || way.port == stack.popPort) {
            EXPECT_TRUE(startedTls) << what.toStdString() << ": TLS before the token";
        }
    }

    // Dovecot names how each login came ("secured" is loopback in the
    // clear): every OAuth2 login of POP3 and IMAP, the sessions' and the ones
    // above, was made under TLS.
    const QList<QByteArray> logins = [&] {
        QList<QByteArray> found;
        for (const QByteArray &line : stack.log(QStringLiteral("dovecot.log")).split('\n'))
            if (line.contains("-login: Info: Login: ") && line.contains("method=OAUTHBEARER"))
                found.append(line);
        return found;
    }();
    EXPECT_EQ(logins.size(), 6) << "the sessions on 995 and 993, then 995, POP3 with STLS, 993, IMAP with STARTTLS";
    for (const QByteArray &line : logins)
        EXPECT_TRUE(line.contains(", TLS")) << line.toStdString();

    ExpectNoTokenInAnyFile(tokens, {&a, &b}, 2);
}

#include "session/ConnectionCheck.h"

#include "inbound/ImapReceive.h"
#include "inbound/ReceiveSequence.h"
#include "outbound/SendSequences.h"
#include "platform/ConnectionFactory.h"
#include "platform/ImapClient.h"
#include "platform/LineTransport.h"
#include "platform/Pop3Client.h"
#include "platform/ProtocolError.h"
#include "platform/SmtpClient.h"
#include "session/GoSession.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace zorvik {

namespace {

// How far a client got, told by its events.
struct Steps {
    bool connected = false;
    bool tls = false;
    bool login = false;
};

// The events of any client, noted in the steps of the check.
class StepEvents : public SmtpEvents, public Pop3Events, public ImapEvents {
public:
    explicit StepEvents(Steps &steps) : steps_(steps) {}
    void smtpConnected() override { steps_.connected = true; }
    void smtpTlsStarted() override { steps_.tls = true; }
    void smtpLoginStarted() override { steps_.login = true; }
    void pop3Connected() override { steps_.connected = true; }
    void pop3TlsStarted() override { steps_.tls = true; }
    void pop3LoginStarted() override { steps_.login = true; }
    void imapConnected() override { steps_.connected = true; }
    void imapTlsStarted() override { steps_.tls = true; }
    void imapLoginStarted() override { steps_.login = true; }

private:
    Steps &steps_;
};

// The tokens of an OAuth2 login, keeping when the last one given expires.
class WatchedTokens final : public AccessTokens {
public:
    explicit WatchedTokens(std::shared_ptr<AccessTokens> tokens) : tokens_(std::move(tokens)) {}
    AccessToken accessToken(bool fresh) override
    {
        AccessToken token = tokens_->accessToken(fresh);
        expires = token.expires;
        return token;
    }
    QString remedy() const override { return tokens_->remedy(); }
    QDateTime expires;

private:
    std::shared_ptr<AccessTokens> tokens_;
};

// Where the login is OAuth2 the check keeps an eye on the tokens.
std::shared_ptr<WatchedTokens> Watch(ServerLogin &settings)
{
    if (!settings.tokens)
        return nullptr;
    auto watched = std::make_shared<WatchedTokens>(settings.tokens);
    settings.tokens = watched;
    return watched;
}

// "signed in as alice with OAUTHBEARER, token valid 57 min", or the
// password login's "logged in as alice".
QString LoggedIn(const QString &user, const std::shared_ptr<WatchedTokens> &tokens, const QByteArray &mechanism)
{
    if (!tokens)
        return QStringLiteral("logged in as %1").arg(user);
    QString text = QStringLiteral("signed in as %1 with %2").arg(user, QString::fromLatin1(mechanism));
    if (tokens->expires.isValid())
        text += QStringLiteral(", token valid %1 min")
                    .arg(std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(tokens->expires) / 60));
    return text;
}

QString Peer(const QString &host, const QString &port)
{
    return QStringLiteral("%1:%2").arg(host, port);
}

// "Connection lost ..." reads "connection lost ..." after a comma; "STARTTLS ..." stays.
QString AfterComma(const QString &text)
{
    if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower())
        return text.at(0).toLower() + text.mid(1);
    return text;
}

// A failure in the words of the step it ended.
QString FailureWords(const Failure &failure, const QString &peer, bool login)
{
    if (failure.text() == TransportFailure::refused(peer).text())
        return QStringLiteral("connection refused");
    if (failure.text() == TransportFailure::hostNotFound(peer).text())
        return QStringLiteral("host not found");
    if (login && !failure.replyText().isEmpty())
        return QStringLiteral("login refused: ") + failure.replyText().trimmed();
    return AfterComma(failure.text());
}

// A server's reply that quotes the password gets it covered up. Passwords
// too short to search for without covering other words are left to the
// clients, which never put one into a failure.
QString WithoutPassword(QString text, const QString &password)
{
    if (password.size() >= 4)
        text.replace(password, QStringLiteral("********"));
    return text;
}

ServerCheck Finish(ServerCheck check, const QStringList &steps, const QString &last, const QString &password)
{
    QStringList words = steps;
    words.append(last);
    check.outcome = WithoutPassword(words.join(QStringLiteral(", ")), password);
    return check;
}

QStringList Reached(const Steps &steps, quint16 implicitTlsPort, quint16 port)
{
    QStringList words;
    if (steps.connected)
        words.append(port == implicitTlsPort ? QStringLiteral("connected with TLS") : QStringLiteral("connected"));
    if (steps.tls)
        words.append(QStringLiteral("STARTTLS"));
    return words;
}

// A check waits no longer than a session would, and mostly less.
void ShortenWaits(ServerLogin &settings, const ConnectionCheckSettings &check)
{
    settings.timeoutMs = std::min(settings.timeoutMs, check.answerMs);
    settings.deadlines.messageFloorMs = std::min(settings.deadlines.messageFloorMs, check.loginMs);
}

ServerCheck NotSet(const QString &protocol)
{
    return {protocol, QString(), QStringLiteral("no server set"), FailureKind::Settings};
}

// The steps and the failure words are the same at every server; what
// differs is how the login is made from the settings (make) and the dialogue
// itself (talk: connect, log in, QUIT; it says what was done last).
template <typename Make, typename Talk>
ServerCheck CheckServer(ServerCheck result, const ConnectionCheckSettings &check, quint16 implicitTlsPort, Make make,
                        Talk talk)
{
    Steps steps;
    quint16 port = 0;
    try {
        auto settings = make();
        port = settings.port;
        result.peer = Peer(settings.host, QString::number(port));
        ShortenWaits(settings, check);
        const std::shared_ptr<WatchedTokens> tokens = Watch(settings);
        const QString last = talk(settings, steps, tokens);
        return Finish(result, Reached(steps, implicitTlsPort, port), last, check.main.Password);
    } catch (const Failure &failure) {
        result.failure = failure.kind();
        return Finish(result, Reached(steps, implicitTlsPort, port), FailureWords(failure, result.peer, steps.login),
                      check.main.Password);
    }
}

ConnectionFactory &ConnectionsOf(const ConnectionCheckSettings &check)
{
    return check.connections ? *check.connections : NetworkConnections::instance();
}

ServerCheck CheckSmtp(const ConnectionCheckSettings &check)
{
    const MainSettings &main = check.main;
    const ServerCheck result{QStringLiteral("SMTP"), Peer(main.SmtpHost, main.SmtpPort), QString(), std::nullopt};
    if (main.SmtpHost.trimmed().isEmpty())
        return NotSet(result.protocol);
    return CheckServer(
        result, check, SmtpTlsPort, [&] { return SmtpSettingsOf(main, check.stationDir); },
        [&](const SmtpSettings &settings, Steps &steps, const std::shared_ptr<WatchedTokens> &tokens) {
            StepEvents events(steps);
            const std::unique_ptr<SmtpClient> client = ConnectionsOf(check).smtpClient(events);
            client->connectToServer(settings);
            client->quit();
            const quint16 port = settings.port;
            const bool login = port == SmtpTlsPort || port == SmtpStartTlsPort || tokens;
            return login ? LoggedIn(main.UserId, tokens, client->loginMechanism())
                         : QStringLiteral("no login on port %1 (only 465 and 587 log in)").arg(port);
        });
}

// The receive server of zorvik.cfg's POP lines, under the protocol the
// station receives with; nothing when it is set and used.
std::optional<ServerCheck> ReceiveServerUnset(const ServerCheck &result, const ConnectionCheckSettings &check)
{
    if (!check.main.PopHost.trimmed().isEmpty())
        return std::nullopt;
    if (check.receives)
        return NotSet(result.protocol);
    return ServerCheck{result.protocol, QString(), QStringLiteral("not used, the station fetches no mail"),
                       std::nullopt};
}

ServerCheck CheckPop3(const ConnectionCheckSettings &check)
{
    const MainSettings &main = check.main;
    const ServerCheck result{QStringLiteral("POP3"), Peer(main.PopHost, main.PopPort), QString(), std::nullopt};
    if (const std::optional<ServerCheck> unset = ReceiveServerUnset(result, check))
        return *unset;
    return CheckServer(
        result, check, Pop3TlsPort, [&] { return Pop3SettingsOf(main, check.stationDir); },
        [&](const Pop3Settings &settings, Steps &steps, const std::shared_ptr<WatchedTokens> &tokens) {
            StepEvents events(steps);
            const std::unique_ptr<Pop3Client> client = ConnectionsOf(check).pop3Client(events);
            client->connectAndLogin(settings);
            try {
                client->quit();
            } catch (const Failure &) {
                // Logged in is what counts; the connection ends either way.
            }
            return LoggedIn(main.UserId, tokens, client->loginMechanism());
        });
}

// The folder opened as the IMAP receive opens it, but read-only: the check
// changes no flag. A folder that cannot be opened is the settings' fault
// (import.cfg names it), so it stays a permanent failure, in the server's words.
ImapFolder ExamineFolder(ImapClient &client, const QString &folder, const QString &loggedIn)
{
    try {
        return client.examine(folder);
    } catch (const Failure &failure) {
        // The server's completion without its tag: "NO [NONEXISTENT] Mailbox doesn't exist: Archive".
        const QString said = failure.replyText().section(QLatin1Char(' '), 1).trimmed();
        throw ProtocolError(QStringLiteral("%1, folder %2 cannot be opened: %3")
                                .arg(loggedIn, folder, said.isEmpty() ? AfterComma(failure.text()) : said),
                            failure.kind());
    }
}

ServerCheck CheckImap(const ConnectionCheckSettings &check)
{
    const MainSettings &main = check.main;
    const ServerCheck result{QStringLiteral("IMAP"), Peer(main.PopHost, main.PopPort), QString(), std::nullopt};
    if (const std::optional<ServerCheck> unset = ReceiveServerUnset(result, check))
        return *unset;
    const QString folder = check.folder.trimmed().isEmpty() ? QStringLiteral("INBOX") : check.folder.trimmed();
    return CheckServer(
        result, check, ImapTlsPort, [&] { return ImapSettingsOf(main, check.stationDir); },
        [&](const ImapSettings &settings, Steps &steps, const std::shared_ptr<WatchedTokens> &tokens) {
            StepEvents events(steps);
            const std::unique_ptr<ImapClient> client = ConnectionsOf(check).imapClient(events);
            client->connectAndLogin(settings);
            const QString loggedIn = LoggedIn(main.UserId, tokens, client->loginMechanism());
            const ImapFolder opened = ExamineFolder(*client, folder, loggedIn);
            try {
                client->logout();
            } catch (const Failure &) {
                // What the folder holds is known; the connection ends either way.
            }
            return QStringLiteral("%1, folder %2: %3 %4")
                .arg(loggedIn, folder)
                .arg(opened.exists)
                .arg(opened.exists == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
        });
}

ServerCheck CheckReceive(const ConnectionCheckSettings &check)
{
    return check.receiveProtocol == MailProtocol::Imap ? CheckImap(check) : CheckPop3(check);
}

} // namespace

QString ServerCheck::text() const
{
    return peer.isEmpty() ? QStringLiteral("%1: %2").arg(protocol, outcome)
                          : QStringLiteral("%1 %2: %3").arg(protocol, peer, outcome);
}

QList<ServerCheck> CheckConnections(const ConnectionCheckSettings &settings)
{
    if (SmtpAfterPop(settings.main.SmtpHost, settings.stationDir)) {
        const ServerCheck receive = CheckReceive(settings);
        return {receive, CheckSmtp(settings)};
    }
    const ServerCheck smtp = CheckSmtp(settings);
    return {smtp, CheckReceive(settings)};
}

int ConnectionCheckStatus(const QList<ServerCheck> &checks)
{
    int status = ExitDone;
    for (const ServerCheck &check : checks)
        if (check.failure)
            status = MoreSerious(status, ExitStatusFor(*check.failure));
    return status;
}

} // namespace zorvik

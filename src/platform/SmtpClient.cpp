/*
 * Speaks the client side of SMTP over a LineTransport. connectToServer() goes through greeting,
 * EHLO, STARTTLS and login; after it send() carries single messages and sendWindow() a batch of
 * BDAT chunks, until quit() or abort() ends the session. A command either goes through command(),
 * which waits for its reply, or is written in a group whose replies readReply() collects later in
 * the same order, and the connection stays usable only while commands and replies match one to
 * one. hello() sets the flags that choose between these paths. Refusals are raised as
 * ProtocolError with the server's code and text, except that sendWindow() hands them over message
 * by message.
 */
#include "platform/SmtpClient.h"

#include "platform/LineChannel.h"
#include "platform/Sasl.h"
#include "platform/NetworkWait.h"

#include <QFile>
#include <QFileInfo>

namespace zorvik {

namespace {

// The most that is read from a message file at a time, and so the step of smtpPacketSent(): a file
// of 150000 bytes goes out as 65536, 65536 and 18928.
constexpr qint64 DataChunk = 64 * 1024;

} // namespace

// SMTP AUTH (RFC 4954): the initial response on the AUTH line, 334 with a
// challenge, 235 once logged in.
class SmtpSaslExchange final : public SaslExchange {
public:
    explicit SmtpSaslExchange(SmtpClient &client) : client_(client) {}

    SaslStep start(const QByteArray &mechanism, const QByteArray &initialResponse) override
    {
        return step(client_.command("AUTH " + mechanism + " " + initialResponse.toBase64()));
    }
    SaslStep respond(const QByteArray &response) override { return step(client_.command(response.toBase64())); }

private:
    // Turns a reply into the next move of the exchange. A refusal is returned as a value, not
    // thrown, which leaves what follows to the sign-in code that drives start() and respond().
    SaslStep step(const SmtpClient::Reply &reply)
    {
        if (reply.code == 235)
            return {SaslStep::Kind::Done, {}, {}};
        if (reply.code == 334)
            return {SaslStep::Kind::Challenge, QByteArray::fromBase64(reply.lines.value(0).trimmed().toLatin1()), {}};
        return {SaslStep::Kind::Refused,
                {},
                ProtocolError(QStringLiteral("Login refused by %1: %2").arg(client_.channel_.peer(), reply.text),
                              Failure::kindOfReply(reply.code), reply.code, reply.text)};
    }

    SmtpClient &client_;
};

// own_ is declared before channel_ in the class and therefore built first; with the two members
// swapped, channel_ would be bound through a pointer that does not exist yet.
SmtpClient::SmtpClient(SmtpEvents &events) : events_(events), own_(std::make_unique<LineChannel>()), channel_(*own_) {}

SmtpClient::SmtpClient(SmtpEvents &events, LineTransport &transport) : events_(events), channel_(transport) {}

SmtpClient::~SmtpClient() = default;

// Reads lines until one has no hyphen after its code. "250-mail.example" and "250 PIPELINING" give
// code 250, the lines "mail.example" and "PIPELINING", and the text "250 mail.example /
// PIPELINING".
SmtpClient::Reply SmtpClient::readReply()
{
    Reply reply;
    qsizetype size = 0;
    for (;;) {
        const QByteArray line = channel_.readLine();
        bool numeric = false;
        const int code = line.left(3).toInt(&numeric);
        // A bare "250" is a complete last line; "25" is too short, and "2500 ok" fails on its
        // fourth character. The quoted part is cut to 200 bytes to keep the error text short.
        if (line.size() < 3 || !numeric || (line.size() > 3 && line.at(3) != ' ' && line.at(3) != '-'))
            throw ProtocolError(QStringLiteral("Unexpected answer from %1: %2")
                                    .arg(channel_.peer(), QString::fromLatin1(line.left(200))));
        // Counted over the whole reply, so a server that sends continuation lines without end is
        // stopped too.
        size += line.size();
        if (size > MaxLineBytes)
            throw ProtocolError(
                QStringLiteral("%1 sent a reply longer than %2 bytes").arg(channel_.peer()).arg(MaxLineBytes));
        reply.code = code;
        reply.lines.append(QString::fromLatin1(line.mid(4)));
        if (line.size() < 4 || line.at(3) != '-')
            break;
    }
    reply.text = QString::number(reply.code) + QStringLiteral(" ") + reply.lines.join(QStringLiteral(" / "));
    return reply;
}

// Must not be called while replies to a pipelined group are still unread: it would take the first
// of those for its own.
SmtpClient::Reply SmtpClient::command(const QByteArray &line)
{
    channel_.write(line + "\r\n");
    return readReply();
}

// Without a kind the reply's code decides between temporary and permanent. The text of what starts
// the sentence, as in "Every recipient was refused by ...".
void SmtpClient::refused(const QString &what, const Reply &reply, std::optional<FailureKind> kind)
{
    throw ProtocolError(QStringLiteral("%1 refused by %2: %3").arg(what, channel_.peer(), reply.text),
                        kind.value_or(Failure::kindOfReply(reply.code)), reply.code, reply.text);
}

SmtpClient::Reply SmtpClient::expect(const QByteArray &line, int expected, const char *what)
{
    const Reply reply = command(line);
    if (reply.code != expected)
        refused(QLatin1String(what), reply);
    return reply;
}

// EHLO, and HELO for a server that does not know EHLO (plain ports only).
void SmtpClient::hello()
{
    // HELO brings no list of extensions, so on these two ports neither STARTTLS nor AUTH could be
    // found after it. That is why a refused EHLO is final there.
    const bool submission = settings_.port == SmtpTlsPort || settings_.port == SmtpStartTlsPort;
    const Reply reply = command("EHLO " + settings_.heloName.toUtf8());
    if (reply.code == 250) {
        // The first line names the server itself; the extensions start with the second.
        capabilities_ = reply.lines.mid(1);
        pipelining_ = settings_.pipelining && capabilities_.contains(QStringLiteral("PIPELINING"), Qt::CaseInsensitive);
        chunking_ = capabilities_.contains(QStringLiteral("CHUNKING"), Qt::CaseInsensitive);
        return;
    }
    // A code below 500, such as 421, does not say that EHLO is unknown, so it is raised. A 502 on
    // port 25 goes on to HELO.
    if (submission || reply.code < 500)
        refused(QStringLiteral("EHLO"), reply);
    // This can be the second hello() of a session, after STARTTLS, so the list and flags of the
    // first must go.
    capabilities_.clear();
    pipelining_ = false;
    chunking_ = false;
    expect("HELO " + settings_.heloName.toUtf8(), 250, "HELO");
}

// Tokens take precedence over the password, and PLAIN over LOGIN. It relies on capabilities_ from
// the latest hello().
void SmtpClient::authenticate()
{
    // "AUTH PLAIN LOGIN" gives PLAIN and LOGIN. Several AUTH lines add up, and upper case lets the
    // names be compared directly.
    QStringList mechanisms;
    for (const QString &line : capabilities_)
        if (line.startsWith(QStringLiteral("AUTH "), Qt::CaseInsensitive))
            mechanisms += line.mid(5).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (settings_.tokens) {
        SmtpSaslExchange exchange(*this);
        mechanism_ = MechanismName(SignInWithToken(
            exchange, mechanisms, {settings_.user, settings_.host, settings_.port, tls_}, *settings_.tokens));
        return;
    }
    const QByteArray user = settings_.user.toUtf8();
    const QByteArray password = settings_.password.toUtf8();
    if (mechanisms.contains(QStringLiteral("PLAIN"))) {
        // Set before the reply is known, so after a refusal loginMechanism() names the one that
        // was tried.
        mechanism_ = "PLAIN";
        // The empty part before the first NUL is the authorization identity, which the server then
        // derives from the user name. "user" with "pw" makes 1 + 4 + 1 + 2 = 8 bytes before
        // base64.
        const QByteArray token = (QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64();
        const Reply reply = command("AUTH PLAIN " + token);
        if (reply.code != 235)
            refused(QStringLiteral("Login"), reply);
        return;
    }
    if (mechanisms.contains(QStringLiteral("LOGIN"))) {
        mechanism_ = "LOGIN";
        // LOGIN asks for the name and the password one after the other, each prompted with a 334
        // and answered in base64.
        expect("AUTH LOGIN", 334, "AUTH LOGIN");
        expect(user.toBase64(), 334, "the user name");
        const Reply reply = command(password.toBase64());
        if (reply.code != 235)
            refused(QStringLiteral("Login"), reply);
        return;
    }
    throw ProtocolError(
        QStringLiteral("%1 offers no login (AUTH PLAIN or LOGIN) on port %2").arg(settings_.host).arg(settings_.port),
        FailureKind::Permanent);
}

void SmtpClient::startTls()
{
    // The 220 has to be read in the clear first, as the handshake starts right after it. tls_ is
    // set before anything that follows can log in.
    expect("STARTTLS", 220, "STARTTLS");
    channel_.startTls();
    tls_ = true;
    events_.smtpTlsStarted();
    // What the server offered before TLS counts no more.
    hello();
}

void SmtpClient::connectToServer(const SmtpSettings &settings)
{
    // Everything learned from an earlier session is reset first, so one client can connect again,
    // even to another server.
    settings_ = settings;
    capabilities_.clear();
    pipelining_ = false;
    chunking_ = false;
    tls_ = settings.port == SmtpTlsPort;
    mechanism_.clear();
    const Endpoint endpoint{settings.host, settings.port, settings.port == SmtpTlsPort, settings.caFile};
    try {
        channel_.open(endpoint, settings.timeoutMs, settings.deadlines.sessionMs);
    } catch (const ProtocolError &) {
        // Exactly one of the two events is sent before the error goes on to the caller.
        if (channel_.hostNotFound())
            events_.smtpInvalidHost();
        else
            events_.smtpConnectionFailed();
        channel_.abort();
        throw;
    }
    events_.smtpHostResolved();
    events_.smtpConnected();
    // Greeting, TLS and login together: a trickling server cannot hold the session.
    channel_.setStepDeadline(settings.deadlines.messageFloorMs, QStringLiteral("the greeting and login"));
    const Reply greeting = readReply();
    if (greeting.code != 220)
        throw ProtocolError(QStringLiteral("%1 refused the connection: %2").arg(channel_.peer(), greeting.text),
                            Failure::kindOfReply(greeting.code), greeting.code, greeting.text);
    hello();
    // Taken from the EHLO made before any STARTTLS; startTls() replaces the list.
    const bool offersTls = capabilities_.contains(QStringLiteral("STARTTLS"), Qt::CaseInsensitive);
    if (settings.port == SmtpStartTlsPort && !offersTls)
        throw ProtocolError(QStringLiteral("%1 offers no STARTTLS on port 587").arg(settings.host),
                            FailureKind::Permanent);
    // An OAuth2 login takes TLS wherever the server offers it.
    if (settings.port == SmtpStartTlsPort || (settings.tokens && !tls_ && offersTls))
        startTls();
    // On any other port, such as 25, a user and password without tokens are not used at all.
    if (settings.port == SmtpStartTlsPort || settings.port == SmtpTlsPort || settings.tokens) {
        events_.smtpLoginStarted();
        authenticate();
    }
    channel_.setMessageDeadline(-1);
}

// Takes the replies through reply() in the exact order of the commands list, whether they were
// pipelined or not. A new command needs its reply() call at the matching place.
void SmtpClient::send(const QString &sender, const QStringList &recipients, const QString &messageFile)
{
    // Checked before anything is written, so the connection is untouched by such a message.
    if (sender.isEmpty() || recipients.isEmpty()) {
        events_.smtpHeaderIncomplete();
        throw ProtocolError(QStringLiteral("The message has no %1")
                                .arg(sender.isEmpty() ? QStringLiteral("sender") : QStringLiteral("recipient")),
                            FailureKind::Permanent);
    }
    events_.smtpSendStart();
    channel_.setMessageDeadline(settings_.deadlines.messageMs(QFileInfo(messageFile).size()));
    // RSET drops whatever a refused message before this one left at the server. Two recipients
    // make five commands: RSET, MAIL FROM, two RCPT TO and DATA.
    QList<QByteArray> commands{"RSET", "MAIL FROM:<" + sender.toUtf8() + ">"};
    for (const QString &recipient : recipients)
        commands.append("RCPT TO:<" + recipient.toUtf8() + ">");
    commands.append("DATA");

    // Pipelined, the commands go out in one write and every reply is read
    // (in the order of the commands) before any is looked at.
    QList<Reply> replies;
    if (pipelining_) {
        QByteArray group;
        for (const QByteArray &line : commands)
            group += line + "\r\n";
        channel_.write(group);
        for (qsizetype i = 0; i < commands.size(); ++i)
            replies.append(readReply());
    }
    qsizetype next = 0;
    // Without pipelining each command goes out only when its reply is asked for, so after a
    // refused sender no RCPT TO or DATA is sent.
    const auto reply = [&]() -> Reply {
        const qsizetype i = next++;
        return pipelining_ ? replies.at(i) : command(commands.at(i));
    };
    // A refusal after a pipelined DATA that the server accepted anyway:
    // the empty message is ended, so the connection stays in step.
    const auto fail = [&](const QString &what, const Reply &refusal, std::optional<FailureKind> kind = std::nullopt) {
        // The last reply is the one to DATA. Without pipelining there is nothing to end, since
        // fail() is then reached only before DATA or when DATA itself was refused.
        if (pipelining_ && replies.last().code == 354) {
            try {
                command(".");
            } catch (const ProtocolError &) {
                // The refusal is what counts.
            }
        }
        events_.smtpFailure();
        refused(what, refusal, kind);
    };

    const Reply rset = reply();
    if (rset.code != 250)
        fail(QStringLiteral("RSET"), rset);
    const Reply from = reply();
    if (from.code != 250)
        fail(QStringLiteral("Sender"), from);
    int accepted = 0;
    Reply lastRefusal;
    bool temporaryRefusal = false;
    for (const QString &recipient : recipients) {
        const Reply rcpt = reply();
        // 251 means the server will forward the mail for a user who is not local, so it counts as
        // accepted.
        if (rcpt.code == 250 || rcpt.code == 251) {
            ++accepted;
        } else {
            events_.smtpRecipientRefused(recipient);
            lastRefusal = rcpt;
            // One temporary refusal is enough. With 450 and then 550, lastRefusal alone would make
            // the failure permanent, and the first recipient would lose the next try.
            temporaryRefusal = temporaryRefusal || rcpt.code < 500;
        }
    }
    // A recipient refused for now may be taken next time: then the message
    // waits as after any temporary failure.
    if (accepted == 0)
        fail(QStringLiteral("Every recipient was"), lastRefusal,
             temporaryRefusal ? std::optional(FailureKind::Temporary) : std::nullopt);
    const Reply data = reply();
    if (data.code != 354)
        fail(QStringLiteral("DATA"), data);
    sendData(messageFile);
    // With the closing dot sent, the server may already have taken the message, so this wait must
    // not be cut short. The guard lives just for this one reply.
    const Reply done = [this] {
        const AnswerMustArrive sent;
        return readReply();
    }();
    if (done.code != 250) {
        events_.smtpFailure();
        refused(QStringLiteral("Message"), done);
    }
    channel_.setMessageDeadline(-1);
}

// The message with every line that begins with a dot given a second one,
// then the closing dot line.
void SmtpClient::sendData(const QString &messageFile)
{
    QFile file(messageFile);
    if (!file.open(QIODevice::ReadOnly))
        throw ProtocolError(QStringLiteral("Cannot read %1: %2").arg(messageFile, file.errorString()),
                            FailureKind::Local);
    const qint64 total = file.size();
    qint64 sent = 0;
    // Kept across chunks: when one ends with a line feed and the next begins with a dot, that dot
    // is still doubled. It starts true because the first byte of the file begins a line.
    bool lineStart = true;
    QByteArray out;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(DataChunk);
        if (chunk.isEmpty())
            break;
        out.clear();
        // Leaves room for added dots, 67592 bytes for a full chunk; more dots than that merely
        // make the buffer grow.
        out.reserve(chunk.size() + chunk.size() / 32 + 8);
        qsizetype pos = 0;
        while (pos < chunk.size()) {
            if (lineStart && chunk.at(pos) == '.')
                out.append('.');
            const qsizetype end = chunk.indexOf('\n', pos);
            // Copies up to and including the line feed, or the rest of the chunk when there is
            // none. In that case the line goes on, and a dot at the start of the next chunk stays
            // single.
            const qsizetype stop = end < 0 ? chunk.size() : end + 1;
            out.append(chunk.constData() + pos, stop - pos);
            lineStart = end >= 0;
            pos = stop;
        }
        channel_.write(out);
        // Counts bytes of the file without the added dots, so that sent ends at total.
        sent += chunk.size();
        events_.smtpPacketSent(sent, total);
    }
    // A last line without a line feed is closed first, as the dot must stand on a line of its own.
    // An empty file gets the dot line alone.
    channel_.write(lineStart ? QByteArray(".\r\n") : QByteArray("\r\n.\r\n"));
}

void SmtpClient::sendWindow(const QList<SmtpMessage> &window,
                            const std::function<void(qsizetype, const SmtpOutcome &)> &told)
{
    if (!chunking())
        throw ProtocolError(QStringLiteral("%1 takes no BDAT chunks").arg(channel_.peer()), FailureKind::Permanent);
    qint64 bytes = 0;
    QList<qint64> sizes;
    // The whole window is checked before the first write, so a message without sender or recipient
    // stops it with nothing sent.
    for (const SmtpMessage &message : window) {
        if (message.sender.isEmpty() || message.recipients.isEmpty()) {
            events_.smtpHeaderIncomplete();
            throw ProtocolError(
                QStringLiteral("The message has no %1")
                    .arg(message.sender.isEmpty() ? QStringLiteral("sender") : QStringLiteral("recipient")),
                FailureKind::Permanent);
        }
        // Measured once and used for both the BDAT line and sendChunk(), so the announced size and
        // the bytes written agree even if the file grows meanwhile.
        const qint64 size = QFileInfo(message.file).size();
        sizes.append(size);
        bytes += size;
    }
    events_.smtpSendStart();
    // The whole window is one step: its deadline grows with what it carries.
    channel_.setMessageDeadline(settings_.deadlines.messageMs(bytes));
    // Replies that have come in while later messages go out are read at
    // once, so each message is told as soon as its last reply is there.
    qsizetype toldCount = 0;
    QList<Reply> replies; // of the message to be told next
    // Works through messages whose commands are already out, up to sent. Without wait it stops as
    // soon as no line is there; with wait it stays until every one of them is told.
    const auto readReplies = [&](qsizetype sent, bool wait) {
        while (toldCount < sent && (wait || channel_.lineWaiting())) {
            replies.append(readReply());
            const SmtpMessage &message = window.at(toldCount);
            // RSET, MAIL FROM and BDAT give three replies and each recipient one more: five for
            // two recipients.
            if (replies.size() < 3 + message.recipients.size())
                continue;
            const SmtpOutcome outcome = judge(message, std::exchange(replies, {}));
            if (!outcome.accepted)
                events_.smtpFailure();
            told(toldCount++, outcome);
        }
    };
    // Once a message's last chunk is out the server may have taken it: from
    // then on a Stop waits for the replies, or the next session sends it twice.
    std::optional<AnswerMustArrive> answerHeld;
    for (qsizetype i = 0; i < window.size(); ++i) {
        const SmtpMessage &message = window.at(i);
        QByteArray commands = "RSET\r\nMAIL FROM:<" + message.sender.toUtf8() + ">\r\n";
        for (const QString &recipient : message.recipients)
            commands += "RCPT TO:<" + recipient.toUtf8() + ">\r\n";
        commands += "BDAT " + QByteArray::number(sizes.at(i)) + " LAST\r\n";
        channel_.write(commands);
        sendChunk(message.file, sizes.at(i));
        // Set once, after the first chunk, and held until the function is left, also by an
        // exception.
        if (!answerHeld)
            answerHeld.emplace();
        readReplies(i + 1, false);
    }
    readReplies(window.size(), true);
    channel_.setMessageDeadline(-1);
}

// What the replies to one message's commands (RSET, MAIL FROM, each RCPT TO,
// BDAT) say of it; every one was read whatever came before, so the
// connection stays in step.
SmtpOutcome SmtpClient::judge(const SmtpMessage &message, const QList<Reply> &replies)
{
    const auto refusal = [this](const QString &what, const Reply &reply, std::optional<FailureKind> kind = {}) {
        return ProtocolError(QStringLiteral("%1 refused by %2: %3").arg(what, channel_.peer(), reply.text),
                             kind.value_or(Failure::kindOfReply(reply.code)), reply.code, reply.text);
    };
    SmtpOutcome outcome;
    // Reply 0 is RSET, 1 is MAIL FROM, 2 + r is recipient r and the last is BDAT. readReplies()
    // calls this only with the full number, so the indexes hold.
    const Reply &rset = replies.at(0);
    const Reply &from = replies.at(1);
    int accepted = 0;
    Reply lastRefusal;
    bool temporaryRefusal = false;
    for (qsizetype r = 0; r < message.recipients.size(); ++r) {
        const QString &recipient = message.recipients.at(r);
        const Reply &rcpt = replies.at(2 + r);
        if (rcpt.code == 250 || rcpt.code == 251) {
            ++accepted;
        } else {
            events_.smtpRecipientRefused(recipient);
            outcome.refusedRecipients.append(recipient);
            lastRefusal = rcpt;
            temporaryRefusal = temporaryRefusal || rcpt.code < 500;
        }
    }
    const Reply &done = replies.last();
    // The earliest refusal is the one reported, since the later ones tend to follow from it: a
    // refused sender makes the server turn down the recipients and the chunk as well.
    if (rset.code != 250)
        outcome.refusal = refusal(QStringLiteral("RSET"), rset);
    else if (from.code != 250)
        outcome.refusal = refusal(QStringLiteral("Sender"), from);
    else if (accepted == 0)
        // A recipient refused for now may be taken next time.
        outcome.refusal = refusal(QStringLiteral("Every recipient was"), lastRefusal,
                                  temporaryRefusal ? std::optional(FailureKind::Temporary) : std::nullopt);
    else if (done.code != 250)
        outcome.refusal = refusal(QStringLiteral("Message"), done);
    outcome.accepted = !outcome.refusal;
    return outcome;
}

// The message file as it stands: a chunk's size says where it ends.
void SmtpClient::sendChunk(const QString &messageFile, qint64 size)
{
    QFile file(messageFile);
    if (!file.open(QIODevice::ReadOnly))
        throw ProtocolError(QStringLiteral("Cannot read %1: %2").arg(messageFile, file.errorString()),
                            FailureKind::Local);
    qint64 sent = 0;
    while (sent < size) {
        // Reads no further than the announced size; bytes beyond it would be taken by the server
        // for commands.
        const QByteArray chunk = file.read(std::min(DataChunk, size - sent));
        // The file has become shorter than announced. The server still counts on the missing
        // bytes, so the window cannot go on and the error ends it.
        if (chunk.isEmpty())
            throw ProtocolError(QStringLiteral("Cannot read %1: %2").arg(messageFile, file.errorString()),
                                FailureKind::Local);
        channel_.write(chunk);
        sent += chunk.size();
        events_.smtpPacketSent(sent, size);
    }
}

void SmtpClient::quit()
{
    // The limit of a message that failed midway must not carry over to the farewell.
    channel_.setMessageDeadline(-1);
    if (channel_.isOpen()) {
        try {
            command("QUIT");
        } catch (const ProtocolError &) {
            // The server may close first; the connection ends either way.
        }
    }
    channel_.close();
    events_.smtpDisconnected();
}

void SmtpClient::abort()
{
    // Asked before the channel is torn down, so a second abort() sends no further event.
    const bool wasOpen = channel_.isOpen();
    channel_.abort();
    if (wasOpen)
        events_.smtpDisconnected();
}

} // namespace zorvik

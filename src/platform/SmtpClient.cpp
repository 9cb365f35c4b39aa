#include "platform/SmtpClient.h"

#include "platform/ProtocolError.h"

#include <QFile>
#include <QFileInfo>

namespace zorvik {

namespace {

constexpr quint16 SubmissionTlsPort = 465;
constexpr quint16 SubmissionPort = 587;
constexpr qint64 DataChunk = 64 * 1024;

} // namespace

SmtpClient::SmtpClient(SmtpEvents &events) : events_(events) {}

SmtpClient::Reply SmtpClient::readReply()
{
    Reply reply;
    for (;;) {
        const QByteArray line = channel_.readLine();
        if (line.size() < 3)
            throw ProtocolError(QStringLiteral("Unexpected answer from %1: %2").arg(channel_.peer(), QString::fromLatin1(line)));
        reply.code = line.left(3).toInt();
        reply.lines.append(QString::fromLatin1(line.mid(4)));
        if (line.size() < 4 || line.at(3) != '-')
            break;
    }
    reply.text = QString::number(reply.code) + QStringLiteral(" ") + reply.lines.join(QStringLiteral(" / "));
    return reply;
}

SmtpClient::Reply SmtpClient::command(const QByteArray &line)
{
    channel_.write(line + "\r\n");
    return readReply();
}

SmtpClient::Reply SmtpClient::expect(const QByteArray &line, int expected, const char *what)
{
    const Reply reply = command(line);
    if (reply.code != expected)
        throw ProtocolError(QStringLiteral("%1 refused by %2: %3").arg(QLatin1String(what), channel_.peer(), reply.text),
                            Failure::kindOfReply(reply.code), reply.code, reply.text);
    return reply;
}

void SmtpClient::extendedHello(QStringList &capabilities)
{
    const Reply reply = expect("EHLO " + settings_.heloName.toUtf8(), 250, "EHLO");
    capabilities = reply.lines.mid(1);
}

void SmtpClient::authenticate(const QStringList &capabilities)
{
    QStringList mechanisms;
    for (const QString &line : capabilities)
        if (line.startsWith(QStringLiteral("AUTH"), Qt::CaseInsensitive))
            mechanisms += line.mid(5).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QByteArray user = settings_.user.toUtf8();
    const QByteArray password = settings_.password.toUtf8();
    if (mechanisms.contains(QStringLiteral("PLAIN"))) {
        const QByteArray token = (QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64();
        const Reply reply = command("AUTH PLAIN " + token);
        if (reply.code != 235)
            throw ProtocolError(QStringLiteral("Login refused by %1: %2").arg(channel_.peer(), reply.text),
                                Failure::kindOfReply(reply.code), reply.code, reply.text);
        return;
    }
    if (mechanisms.contains(QStringLiteral("LOGIN"))) {
        expect("AUTH LOGIN", 334, "AUTH LOGIN");
        expect(user.toBase64(), 334, "the user name");
        const Reply reply = command(password.toBase64());
        if (reply.code != 235)
            throw ProtocolError(QStringLiteral("Login refused by %1: %2").arg(channel_.peer(), reply.text),
                                Failure::kindOfReply(reply.code), reply.code, reply.text);
        return;
    }
    throw ProtocolError(QStringLiteral("%1 offers no login (AUTH PLAIN or LOGIN) on port %2")
                            .arg(settings_.host).arg(settings_.port), FailureKind::Permanent);
}

void SmtpClient::connectToServer(const SmtpSettings &settings)
{
    settings_ = settings;
    const bool implicitTls = settings.port == SubmissionTlsPort;
    try {
        channel_.open(settings.host, settings.port, implicitTls, settings.caFile, settings.timeoutMs);
    } catch (const ProtocolError &) {
        if (channel_.hostNotFound())
            events_.smtpInvalidHost();
        else
            events_.smtpConnectionFailed();
        channel_.abort();
        throw;
    }
    events_.smtpHostResolved();
    events_.smtpConnected();
    const Reply greeting = readReply();
    if (greeting.code != 220)
        throw ProtocolError(QStringLiteral("%1 refused the connection: %2").arg(channel_.peer(), greeting.text),
                            Failure::kindOfReply(greeting.code), greeting.code, greeting.text);

    if (settings.port != SubmissionTlsPort && settings.port != SubmissionPort) {
        expect("HELO " + settings.heloName.toUtf8(), 250, "HELO");
        return;
    }
    QStringList capabilities;
    extendedHello(capabilities);
    if (settings.port == SubmissionPort) {
        if (!capabilities.contains(QStringLiteral("STARTTLS"), Qt::CaseInsensitive))
            throw ProtocolError(QStringLiteral("%1 offers no STARTTLS on port 587").arg(settings.host), FailureKind::Permanent);
        expect("STARTTLS", 220, "STARTTLS");
        channel_.startTls();
        extendedHello(capabilities);
    }
    authenticate(capabilities);
}

void SmtpClient::send(const QString &sender, const QStringList &recipients, const QString &messageFile)
{
    if (sender.isEmpty() || recipients.isEmpty()) {
        events_.smtpHeaderIncomplete();
        throw ProtocolError(QStringLiteral("The message has no %1").arg(sender.isEmpty() ? QStringLiteral("sender") : QStringLiteral("recipient")),
                            FailureKind::Permanent);
    }
    events_.smtpSendStart();
    expect("RSET", 250, "RSET");
    const Reply from = command("MAIL FROM:<" + sender.toUtf8() + ">");
    if (from.code != 250) {
        events_.smtpFailure();
        throw ProtocolError(QStringLiteral("Sender refused by %1: %2").arg(channel_.peer(), from.text),
                            Failure::kindOfReply(from.code), from.code, from.text);
    }
    int accepted = 0;
    Reply lastRefusal;
    for (const QString &recipient : recipients) {
        const Reply reply = command("RCPT TO:<" + recipient.toUtf8() + ">");
        if (reply.code == 250 || reply.code == 251) {
            ++accepted;
        } else {
            events_.smtpRecipientRefused(recipient);
            lastRefusal = reply;
        }
    }
    if (accepted == 0) {
        events_.smtpFailure();
        throw ProtocolError(QStringLiteral("Every recipient was refused by %1: %2").arg(channel_.peer(), lastRefusal.text),
                            Failure::kindOfReply(lastRefusal.code), lastRefusal.code, lastRefusal.text);
    }
    const Reply data = command("DATA");
    if (data.code != 354) {
        events_.smtpFailure();
        throw ProtocolError(QStringLiteral("DATA refused by %1: %2").arg(channel_.peer(), data.text),
                            Failure::kindOfReply(data.code), data.code, data.text);
    }
    sendData(messageFile);
    const Reply done = readReply();
    if (done.code != 250) {
        events_.smtpFailure();
        throw ProtocolError(QStringLiteral("Message refused by %1: %2").arg(channel_.peer(), done.text),
                            Failure::kindOfReply(done.code), done.code, done.text);
    }
}

// The message with every line that begins with a dot given a second one,
// then the closing dot line.
void SmtpClient::sendData(const QString &messageFile)
{
    QFile file(messageFile);
    if (!file.open(QIODevice::ReadOnly))
        throw ProtocolError(QStringLiteral("Cannot read %1: %2").arg(messageFile, file.errorString()), FailureKind::Local);
    const qint64 total = file.size();
    qint64 sent = 0;
    bool lineStart = true;
    QByteArray out;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(DataChunk);
        if (chunk.isEmpty())
            break;
        out.clear();
        out.reserve(chunk.size() + chunk.size() / 32 + 8);
        for (const char c : chunk) {
            if (lineStart && c == '.')
                out.append('.');
            out.append(c);
            lineStart = c == '\n';
        }
        channel_.write(out);
        sent += chunk.size();
        events_.smtpPacketSent(sent, total);
    }
    channel_.write(lineStart ? QByteArray(".\r\n") : QByteArray("\r\n.\r\n"));
}

void SmtpClient::quit()
{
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
    const bool wasOpen = channel_.isOpen();
    channel_.abort();
    if (wasOpen)
        events_.smtpDisconnected();
}

} // namespace zorvik

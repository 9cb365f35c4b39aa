#include "platform/Pop3Client.h"

#include "platform/ProtocolError.h"

#include <QFile>

namespace zorvik {

namespace {

constexpr quint16 Pop3TlsPort = 995;

bool Ok(const QByteArray &reply)
{
    return reply.startsWith("+OK");
}

} // namespace

Pop3Client::Pop3Client(Pop3Events &events) : events_(events) {}

QByteArray Pop3Client::command(const QByteArray &line, const char *what, FailureKind refusal)
{
    channel_.write(line + "\r\n");
    const QByteArray reply = channel_.readLine();
    // RFC 3206: a mailbox in use or a server fault is worth another try.
    if (!Ok(reply) && (reply.contains("[IN-USE]") || reply.contains("[SYS/TEMP]")))
        refusal = FailureKind::Temporary;
    if (!Ok(reply))
        throw ProtocolError(QStringLiteral("%1 refused by %2: %3")
                                .arg(QLatin1String(what), channel_.peer(), QString::fromLatin1(reply)),
                            refusal, 0, QString::fromLatin1(reply));
    return reply;
}

void Pop3Client::connectAndLogin(const Pop3Settings &settings)
{
    events_.pop3Status(QStringLiteral("Connecting to %1").arg(settings.host));
    channel_.open(settings.host, settings.port, settings.port == Pop3TlsPort, settings.caFile, settings.timeoutMs);
    const QByteArray greeting = channel_.readLine();
    if (!Ok(greeting)) {
        channel_.abort();
        throw ProtocolError(QStringLiteral("%1 did not greet with +OK: %2").arg(settings.host, QString::fromLatin1(greeting)));
    }
    events_.pop3Status(QStringLiteral("Connected"));
    try {
        command("USER " + settings.user.toUtf8(), "USER");
        command("PASS " + settings.password.toUtf8(), "Login", FailureKind::Permanent);
    } catch (const ProtocolError &) {
        channel_.abort();
        throw;
    }
    events_.pop3Status(QStringLiteral("Logged in"));
}

int Pop3Client::stat()
{
    channel_.write("STAT\r\n");
    const QByteArray reply = channel_.readLine();
    if (!Ok(reply)) {
        events_.pop3Status(QStringLiteral("STAT failed: ") + QString::fromLatin1(reply));
        return 0;
    }
    const QList<QByteArray> words = reply.split(' ');
    return words.size() > 1 ? words.at(1).toInt() : 0;
}

template <class Sink>
void Pop3Client::readMultiLine(Sink &&sink)
{
    for (;;) {
        QByteArray line = channel_.readLine();
        if (line == ".")
            return;
        if (line.startsWith('.'))
            line.remove(0, 1);
        sink(line);
    }
}

std::optional<QList<Pop3Uid>> Pop3Client::uidl()
{
    channel_.write("UIDL\r\n");
    if (!Ok(channel_.readLine()))
        return std::nullopt;
    QList<Pop3Uid> uids;
    readMultiLine([&](const QByteArray &line) {
        const QByteArray simple = line.simplified();
        const qsizetype space = simple.indexOf(' ');
        bool numeric = false;
        const int number = simple.left(space).toInt(&numeric);
        if (space > 0 && numeric && number > 0)
            uids.append({number, simple.mid(space + 1)});
    });
    return uids;
}

void Pop3Client::retrieve(int n, const QString &file)
{
    events_.pop3Status(QStringLiteral("Retrieving message %1").arg(n));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ProtocolError(QStringLiteral("Cannot write %1: %2").arg(file, out.errorString()));
    command("RETR " + QByteArray::number(n), "RETR");
    QByteArray pending;
    readMultiLine([&](const QByteArray &line) {
        pending += line;
        pending += "\r\n";
        if (pending.size() >= 256 * 1024) {
            if (out.write(pending) != pending.size())
                throw ProtocolError(QStringLiteral("Cannot write %1: %2").arg(file, out.errorString()));
            pending.clear();
        }
    });
    if (out.write(pending) != pending.size() || !out.flush())
        throw ProtocolError(QStringLiteral("Cannot write %1: %2").arg(file, out.errorString()));
}

bool Pop3Client::top(int n, QByteArray &header)
{
    channel_.write("TOP " + QByteArray::number(n) + " 0\r\n");
    const QByteArray reply = channel_.readLine();
    if (!Ok(reply))
        return false;
    header.clear();
    readMultiLine([&](const QByteArray &line) {
        header += line;
        header += "\r\n";
    });
    return true;
}

bool Pop3Client::pipelining()
{
    if (pipelining_ < 0) {
        pipelining_ = 0;
        channel_.write("CAPA\r\n");
        if (Ok(channel_.readLine()))
            readMultiLine([this](const QByteArray &line) {
                if (line.trimmed().toUpper() == "PIPELINING")
                    pipelining_ = 1;
            });
    }
    return pipelining_ == 1;
}

QList<QByteArray> Pop3Client::topRange(int first, int last)
{
    QList<QByteArray> headers;
    if (!pipelining()) {
        QByteArray header;
        for (int n = first; n <= last; ++n) {
            if (!top(n, header))
                return {};
            headers.append(header);
        }
        return headers;
    }
    QByteArray commands;
    for (int n = first; n <= last; ++n)
        commands += "TOP " + QByteArray::number(n) + " 0\r\n";
    channel_.write(commands);
    bool refused = false;
    for (int n = first; n <= last; ++n) {
        const QByteArray reply = channel_.readLine();
        if (!Ok(reply)) {
            refused = true; // every answer is still read, so the dialogue stays in step
            continue;
        }
        QByteArray header;
        readMultiLine([&](const QByteArray &line) {
            header += line;
            header += "\r\n";
        });
        headers.append(header);
    }
    return refused ? QList<QByteArray>() : headers;
}

void Pop3Client::dele(int n)
{
    command("DELE " + QByteArray::number(n), "DELE");
}

void Pop3Client::quit()
{
    if (channel_.isOpen()) {
        events_.pop3Status(QStringLiteral("Disconnecting"));
        command("QUIT", "QUIT");
    }
    channel_.close();
    events_.pop3Status(QStringLiteral("Disconnected"));
}

void Pop3Client::abort()
{
    channel_.abort();
}

} // namespace zorvik

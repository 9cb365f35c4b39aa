#include "platform/Pop3Client.h"

#include "platform/LineChannel.h"
#include "platform/Sasl.h"

#include <QFile>

#include <limits>
#include <utility>

namespace zorvik {

namespace {

constexpr qsizetype BodyPart = 64 * 1024;
constexpr qsizetype WriteBlock = 256 * 1024;
// A UIDL listing longer than this is no honest mailbox's.
constexpr qsizetype MaxListing = 64 * 1024 * 1024;

bool Ok(const QByteArray &reply)
{
    return reply.startsWith("+OK");
}

// A refused login is for good unless the server says it is for now
// (RFC 3206 response codes); any other refusal is for now unless the
// server says it is for good.
FailureKind KindOfRefusal(const QByteArray &reply, bool login)
{
    const QByteArray upper = reply.toUpper();
    if (login)
        return upper.contains("[SYS/TEMP]") || upper.contains("[IN-USE]") || upper.contains("[LOGIN-DELAY]")
                   ? FailureKind::Temporary
                   : FailureKind::Permanent;
    return upper.contains("[SYS/PERM]") ? FailureKind::Permanent : FailureKind::Temporary;
}

// The size the RETR reply announced ("+OK 1234 octets"); -1 without one.
qint64 AnnouncedOctets(const QByteArray &reply)
{
    const QList<QByteArray> words = reply.simplified().split(' ');
    bool numeric = false;
    const qint64 octets = words.value(1).toLongLong(&numeric);
    return numeric && octets >= 0 ? octets : -1;
}

// The line with its blanks made single spaces and none at its ends; a
// listing's lines nearly always are so already, and are then kept as they
// came (no copy).
QByteArray Simplified(const QByteArray &line)
{
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    bool simple = line.isEmpty() || (!blank(line.front()) && !blank(line.back()));
    for (qsizetype i = 0; simple && i < line.size(); ++i)
        simple = line.at(i) == ' ' ? !blank(line.at(i + 1)) : !blank(line.at(i));
    return simple ? line : line.simplified();
}

// A number of a listing: plain digits (as a listing holds) are read here,
// anything else as QByteArrayView reads it. An int takes nine digits for
// certain, a qint64 eighteen.
template <class Number>
Number ListingNumber(QByteArrayView text, bool *ok)
{
    constexpr qsizetype Digits = sizeof(Number) == sizeof(int) ? 9 : 18;
    if (!text.isEmpty() && text.size() <= Digits) {
        Number value = 0;
        bool digits = true;
        for (const char c : text) {
            digits = digits && c >= '0' && c <= '9';
            value = value * 10 + (c - '0');
        }
        if (digits) {
            *ok = true;
            return value;
        }
    }
    if constexpr (sizeof(Number) == sizeof(int))
        return text.toInt(ok);
    else
        return text.toLongLong(ok);
}

// What one line of a listing may hold ("number id" or "number size").
constexpr qint64 ListingLineBytes = 100;

[[noreturn]] void WriteFailed(const QFile &file)
{
    throw ProtocolError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()),
                        FailureKind::Local);
}

// The longest AUTH line that may carry the initial response (RFC 5034: 255
// octets); a longer response follows the server's empty challenge.
constexpr qsizetype MaxAuthLine = 255;

} // namespace

// POP3 AUTH: "+ challenge" lines, +OK once logged in, -ERR refused.
class Pop3SaslExchange final : public SaslExchange {
public:
    explicit Pop3SaslExchange(Pop3Client &client) : client_(client) {}

    SaslStep start(const QByteArray &mechanism, const QByteArray &initialResponse) override
    {
        const QByteArray line = "AUTH " + mechanism + " " + initialResponse.toBase64();
        if (line.size() + 2 <= MaxAuthLine)
            return step(client_.exchange(line));
        const SaslStep first = step(client_.exchange("AUTH " + mechanism));
        if (first.kind != SaslStep::Kind::Challenge || !first.challenge.isEmpty())
            return first;
        return respond(initialResponse);
    }
    SaslStep respond(const QByteArray &response) override { return step(client_.exchange(response.toBase64())); }

private:
    SaslStep step(const QByteArray &reply)
    {
        if (Ok(reply))
            return {SaslStep::Kind::Done, {}, {}};
        if (reply == "+" || reply.startsWith("+ "))
            return {SaslStep::Kind::Challenge, QByteArray::fromBase64(reply.mid(2).trimmed()), {}};
        return {SaslStep::Kind::Refused,
                {},
                ProtocolError(
                    QStringLiteral("Login refused by %1: %2").arg(client_.channel_.peer(), QString::fromLatin1(reply)),
                    KindOfRefusal(reply, true), 0, QString::fromLatin1(reply))};
    }

    Pop3Client &client_;
};

Pop3Client::Pop3Client(Pop3Events &events) : events_(events), own_(std::make_unique<LineChannel>()), channel_(*own_) {}

Pop3Client::Pop3Client(Pop3Events &events, LineTransport &transport) : events_(events), channel_(transport) {}

Pop3Client::~Pop3Client() = default;

// The replies to commands sent ahead come before the reply to what followed
// them. A refused DELE is kept and raised once the operation that carried it
// has read all of its own answer, so the dialogue stays in step.
QByteArray Pop3Client::exchange(const QByteArray &line)
{
    channel_.write(std::exchange(waiting_, {}) + line + "\r\n");
    while (!unanswered_.isEmpty())
        answer(unanswered_.takeFirst());
    return channel_.readLine();
}

void Pop3Client::answer(const Sent &sent)
{
    const QByteArray reply = channel_.readLine();
    if (sent.kind == Sent::Kind::Retr) {
        if (Ok(reply))
            receiveBody(sent.n, reply, nullptr);
        return;
    }
    if (!Ok(reply) && !deleRefusal_)
        deleRefusal_ = ProtocolError(
            QStringLiteral("DELE %1 refused by %2: %3").arg(sent.n).arg(channel_.peer(), QString::fromLatin1(reply)),
            KindOfRefusal(reply, false), 0, QString::fromLatin1(reply));
}

void Pop3Client::raiseDeleRefusal()
{
    if (!deleRefusal_)
        return;
    const ProtocolError refusal = *deleRefusal_;
    deleRefusal_.reset();
    throw refusal;
}

QByteArray Pop3Client::command(const QByteArray &line, const char *what)
{
    const QByteArray reply = exchange(line);
    if (!Ok(reply)) {
        const bool login = qstrcmp(what, "USER") == 0 || qstrcmp(what, "Login") == 0;
        throw ProtocolError(QStringLiteral("%1 refused by %2: %3")
                                .arg(QLatin1String(what), channel_.peer(), QString::fromLatin1(reply)),
                            KindOfRefusal(reply, login), 0, QString::fromLatin1(reply));
    }
    return reply;
}

void Pop3Client::connectAndLogin(const Pop3Settings &settings)
{
    settings_ = settings;
    pipelining_.reset();
    capaUidl_ = -1;
    waiting_.clear();
    unanswered_.clear();
    deleRefusal_.reset();
    tls_ = settings.port == Pop3TlsPort;
    mechanism_.clear();
    events_.pop3Status(QStringLiteral("Connecting to %1").arg(settings.host));
    const Endpoint endpoint{settings.host, settings.port, settings.port == Pop3TlsPort, settings.caFile};
    channel_.open(endpoint, settings.timeoutMs, settings.deadlines.sessionMs);
    events_.pop3Connected();
    // Greeting and login together: a trickling server cannot hold the session.
    channel_.setStepDeadline(settings.deadlines.messageFloorMs, QStringLiteral("the greeting and login"));
    try {
        const QByteArray greeting = channel_.readLine();
        if (!Ok(greeting))
            throw ProtocolError(
                QStringLiteral("%1 did not greet with +OK: %2").arg(settings.host, QString::fromLatin1(greeting)),
                FailureKind::Temporary, 0, QString::fromLatin1(greeting));
        events_.pop3Status(QStringLiteral("Connected"));
        if (settings.tokens) {
            signInWithToken();
        } else {
            events_.pop3LoginStarted();
            command("USER " + settings.user.toUtf8(), "USER");
            command("PASS " + settings.password.toUtf8(), "Login");
            mechanism_ = "USER";
        }
    } catch (const Failure &) {
        channel_.abort();
        throw;
    }
    channel_.setMessageDeadline(-1);
    events_.pop3Status(QStringLiteral("Logged in"));
}

QList<QByteArray> Pop3Client::capabilities()
{
    QList<QByteArray> lines;
    if (Ok(exchange("CAPA")))
        readMultiLine([&](const QByteArray &line) {
            if (lines.size() < 1000)
                lines.append(line.trimmed().toUpper());
        });
    return lines;
}

void Pop3Client::signInWithToken()
{
    QList<QByteArray> capa = capabilities();
    if (!tls_ && capa.contains("STLS")) {
        command("STLS", "STLS");
        channel_.startTls();
        tls_ = true;
        events_.pop3TlsStarted();
        // What the server offered before TLS counts no more.
        capa = capabilities();
    }
    QStringList mechanisms;
    for (const QByteArray &line : capa)
        if (line.startsWith("SASL "))
            mechanisms += QString::fromLatin1(line.mid(5)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    events_.pop3LoginStarted();
    Pop3SaslExchange exchange(*this);
    mechanism_ = MechanismName(SignInWithToken(
        exchange, mechanisms, {settings_.user, settings_.host, settings_.port, tls_}, *settings_.tokens));
}

int Pop3Client::stat()
{
    const QByteArray reply = command("STAT", "STAT");
    raiseDeleRefusal();
    const QList<QByteArray> words = reply.simplified().split(' ');
    bool numeric = false;
    const int count = words.value(1).toInt(&numeric);
    if (!numeric || count < 0)
        throw ProtocolError(QStringLiteral("%1 answered STAT with no message count: %2")
                                .arg(channel_.peer(), QString::fromLatin1(reply)),
                            FailureKind::Temporary, 0, QString::fromLatin1(reply));
    return count;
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

QList<QByteArray> Pop3Client::readListing(int count, const char *what)
{
    // Its deadline and its size follow from the count STAT gave, not from what comes.
    const qint64 most = std::min<qint64>(MaxListing, (qint64(count) + 1) * ListingLineBytes + MaxLineBytes);
    channel_.setStepDeadline(settings_.deadlines.messageMs(most),
                             QStringLiteral("the %1 listing").arg(QLatin1String(what)));
    QList<QByteArray> lines;
    qint64 size = 0;
    readMultiLine([&](const QByteArray &line) {
        size += line.size() + 2;
        if (size > most)
            throw ProtocolError(QStringLiteral("%1 sent a %2 listing longer than %3 bytes for %4 messages")
                                    .arg(channel_.peer(), QLatin1String(what))
                                    .arg(most)
                                    .arg(count));
        lines.append(Simplified(line));
    });
    channel_.setMessageDeadline(-1);
    return lines;
}

QList<Pop3Size> Pop3Client::sizesListed(int count)
{
    QList<Pop3Size> sizes;
    const QList<QByteArray> lines = readListing(count, "LIST");
    sizes.reserve(lines.size());
    for (const QByteArray &line : lines) {
        // The first two words, as split(' ') would give them.
        const QByteArrayView text(line);
        const qsizetype space = text.indexOf(' ');
        QByteArrayView second = space < 0 ? QByteArrayView() : text.sliced(space + 1);
        if (const qsizetype end = second.indexOf(' '); end >= 0)
            second = second.first(end);
        bool numeric = false, sized = false;
        const int number = ListingNumber<int>(space < 0 ? text : text.first(space), &numeric);
        const qint64 octets = ListingNumber<qint64>(second, &sized);
        // A line that says nothing usable still counts: the listing is checked against STAT.
        sizes.append({numeric && number > 0 ? number : 0, sized && octets >= 0 ? octets : -1});
    }
    return sizes;
}

QList<Pop3Size> Pop3Client::list(int count)
{
    command("LIST", "LIST");
    const QList<Pop3Size> sizes = sizesListed(count);
    raiseDeleRefusal();
    return sizes;
}

QList<Pop3Uid> Pop3Client::uidsListed(int count)
{
    const QList<QByteArray> lines = readListing(count, "UIDL");
    QList<Pop3Uid> uids;
    uids.reserve(lines.size());
    for (const QByteArray &line : lines) {
        const qsizetype space = line.indexOf(' ');
        bool numeric = false;
        const int number = ListingNumber<int>(QByteArrayView(line).first(std::max<qsizetype>(space, 0)), &numeric);
        // Kept as it came (a line without an id has an empty one): the caller checks the listing.
        uids.append({space > 0 && numeric && number > 0 ? number : 0, space > 0 ? line.mid(space + 1) : QByteArray()});
    }
    return uids;
}

ProtocolError Pop3Client::uidlRefused(const QByteArray &reply) const
{
    return ProtocolError(QStringLiteral("UIDL refused by %1: %2").arg(channel_.peer(), QString::fromLatin1(reply)),
                         KindOfRefusal(reply, false), 0, QString::fromLatin1(reply));
}

std::optional<QList<Pop3Uid>> Pop3Client::uidl(int count)
{
    pipelining(); // asks CAPA, which says whether UIDL is there
    if (capaUidl_ == 0) {
        raiseDeleRefusal();
        return std::nullopt;
    }
    const QByteArray reply = exchange("UIDL");
    if (!Ok(reply)) {
        raiseDeleRefusal();
        if (capaUidl_ < 0)
            return std::nullopt; // a server without CAPA may well be one without UIDL
        throw uidlRefused(reply);
    }
    const QList<Pop3Uid> uids = uidsListed(count);
    raiseDeleRefusal();
    return uids;
}

// The message goes to the file in blocks as it comes; a line of any length
// streams through in parts. Until the reply says its size the message has the
// floor time; then the floor plus an allowance for the size announced.
void Pop3Client::retrieve(int n, const QString &file, int next, const MessageBounds &bounds)
{
    events_.pop3Status(QStringLiteral("Retrieving message %1").arg(n));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        WriteFailed(out);
    const Sent wanted{Sent::Kind::Retr, n};
    QByteArray lines = std::exchange(waiting_, {});
    if (!unanswered_.contains(wanted)) {
        lines += "RETR " + QByteArray::number(n) + "\r\n";
        unanswered_.append(wanted);
    }
    const Sent ahead{Sent::Kind::Retr, next};
    if (next > 0 && pipelining_.value_or(false) && !unanswered_.contains(ahead)) {
        lines += "RETR " + QByteArray::number(next) + "\r\n";
        unanswered_.append(ahead);
    }
    if (!lines.isEmpty())
        channel_.write(lines);
    channel_.setMessageDeadline(settings_.deadlines.messageFloorMs);
    for (Sent sent = unanswered_.takeFirst(); !(sent == wanted); sent = unanswered_.takeFirst())
        answer(sent);
    const QByteArray reply = channel_.readLine();
    if (!Ok(reply))
        throw ProtocolError(QStringLiteral("RETR refused by %1: %2").arg(channel_.peer(), QString::fromLatin1(reply)),
                            KindOfRefusal(reply, false), 0, QString::fromLatin1(reply));
    receiveBody(n, reply, &out, bounds);
    if (!out.flush())
        WriteFailed(out);
    channel_.setMessageDeadline(-1);
    raiseDeleRefusal();
}

void Pop3Client::receiveBody(int n, const QByteArray &reply, QFile *out, const MessageBounds &bounds)
{
    qint64 announced = AnnouncedOctets(reply);
    const bool byReply = announced >= 0;
    if (!byReply)
        announced = bounds.listed;
    qint64 most = announced >= 0 ? MostOctetsFor(announced) : std::numeric_limits<qint64>::max();
    const bool byMaximum = bounds.maxBytes > 0 && bounds.maxBytes < most;
    if (byMaximum)
        most = bounds.maxBytes;
    // The time the message may take follows from what was announced (or,
    // without a word, what it may grow to); what comes never extends it.
    const qint64 sized = announced >= 0 ? announced : (bounds.maxBytes > 0 ? bounds.maxBytes : 0);
    channel_.setMessageDeadline(settings_.deadlines.messageMs(std::min(sized, most)));
    QByteArray pending;
    bool lineStart = true;
    qint64 received = 0;
    const auto flush = [&] {
        if (bounds.beforeWrite)
            bounds.beforeWrite(pending.size());
        if (out->write(pending) != pending.size())
            WriteFailed(*out);
        pending.clear();
    };
    for (;;) {
        bool complete = false;
        QByteArray part = channel_.readPart(BodyPart, complete);
        received += part.size() + (complete ? 2 : 0);
        if (received > most) {
            const QString bound = byMaximum
                                      ? QStringLiteral("the maximum message size of %1 bytes").arg(bounds.maxBytes)
                                      : QStringLiteral("the %1 octets it announced%2")
                                            .arg(announced)
                                            .arg(byReply ? QString() : QStringLiteral(" in its LIST"));
            throw ProtocolError(
                QStringLiteral("%1 sent far more of message %2 than %3").arg(channel_.peer()).arg(n).arg(bound))
                .markPastBound();
        }
        if (lineStart && complete && part == ".")
            break;
        if (!out) {
            lineStart = complete;
            continue;
        }
        if (lineStart && part.startsWith('.'))
            part.remove(0, 1);
        pending += part;
        if (complete)
            pending += "\r\n";
        lineStart = complete;
        if (pending.size() >= WriteBlock)
            flush();
    }
    if (out)
        flush();
}

QByteArray Pop3Client::readHeader()
{
    QByteArray header;
    readMultiLine([&](const QByteArray &line) {
        if (header.size() + line.size() > MaxLineBytes)
            throw ProtocolError(
                QStringLiteral("%1 sent a header longer than %2 bytes").arg(channel_.peer()).arg(MaxLineBytes));
        header += line;
        header += "\r\n";
    });
    return header;
}

bool Pop3Client::top(int n, QByteArray &header)
{
    // A header is at most MaxLineBytes: its time follows from that.
    channel_.setStepDeadline(settings_.deadlines.messageMs(MaxLineBytes), QStringLiteral("the message"));
    if (!Ok(exchange("TOP " + QByteArray::number(n) + " 0"))) {
        raiseDeleRefusal();
        return false;
    }
    header = readHeader();
    channel_.setMessageDeadline(-1);
    raiseDeleRefusal();
    return true;
}

bool Pop3Client::pipelining()
{
    if (!pipelining_) {
        pipelining_ = false;
        channel_.setStepDeadline(settings_.deadlines.messageFloorMs, QStringLiteral("the CAPA listing"));
        if (Ok(exchange("CAPA"))) {
            capaUidl_ = 0;
            readMultiLine([this](const QByteArray &line) {
                const QByteArray capability = line.trimmed().toUpper();
                if (settings_.pipelining && capability == "PIPELINING")
                    pipelining_ = true;
                if (capability == "UIDL")
                    capaUidl_ = 1;
            });
        }
        channel_.setMessageDeadline(-1);
    }
    return *pipelining_;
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
        commands += (n == first ? QByteArray() : QByteArray("\r\n")) + "TOP " + QByteArray::number(n) + " 0";
    // Each header is bounded by MaxLineBytes; the batch's time by what a
    // common header of 16 KB each would take.
    constexpr qint64 HeaderBytes = 16 * 1024;
    channel_.setStepDeadline(settings_.deadlines.messageMs((last - first + 1) * HeaderBytes),
                             QStringLiteral("the headers"));
    QByteArray reply = exchange(commands);
    bool refused = false;
    for (int n = first; n <= last; ++n) {
        if (n > first)
            reply = channel_.readLine();
        if (!Ok(reply)) {
            refused = true; // every answer is still read, so the dialogue stays in step
            continue;
        }
        headers.append(readHeader());
    }
    channel_.setMessageDeadline(-1);
    raiseDeleRefusal();
    return refused ? QList<QByteArray>() : headers;
}

void Pop3Client::dele(int n)
{
    const QByteArray line = "DELE " + QByteArray::number(n);
    if (!pipelining()) {
        command(line, "DELE");
        raiseDeleRefusal();
        return;
    }
    // Sent with the next command; its reply is read before that command's.
    waiting_ += line + "\r\n";
    unanswered_.append({Sent::Kind::Dele, n});
}

void Pop3Client::quit()
{
    if (channel_.isOpen()) {
        events_.pop3Status(QStringLiteral("Disconnecting"));
        command("QUIT", "QUIT");
    }
    channel_.close();
    events_.pop3Status(QStringLiteral("Disconnected"));
    raiseDeleRefusal();
}

void Pop3Client::abort()
{
    waiting_.clear();
    unanswered_.clear();
    deleRefusal_.reset();
    channel_.abort();
}

} // namespace zorvik

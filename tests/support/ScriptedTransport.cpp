/*
 * Steps through a scripted dialogue with next_ as the shared position. Client actions reach
 * clientSays, which compares them with the script and moves on, while readPart takes the server
 * entries and timeOut advances a counted clock for their delays. Once the client departs from the
 * script, the position moves past its end, so later reads fail on a time limit while the
 * transcript still records what the client sends.
 */
#include "support/ScriptedTransport.h"

#include <QRegularExpression>

namespace zorvik::test {

namespace {

const QString WaitingFor = QStringLiteral("the server's answer");

} // namespace

void ScriptedTransport::clientSays(const QString &entry)
{
    static const QString Message = QStringLiteral("C: <message>");
    // The position stays on the message entry until the closing dot, so the lines in between
    // neither reach the transcript nor count as departures.
    if (inMessage_) {
        inMessage_ = entry != QStringLiteral("C: .");
        if (!inMessage_)
            ++next_;
        return;
    }
    if (next_ < script_.size() && script_.at(next_) == Message) {
        transcript.append(Message);
        inMessage_ = entry != QStringLiteral("C: .");
        if (!inMessage_)
            ++next_;
        return;
    }
    // "<n>" in the script stands for any number (a size the test cannot know).
    const QString expected = script_.value(next_);
    if (expected.contains(QStringLiteral("<n>"))) {
        // The fixed pieces are escaped, so their dots and plus signs match literally. "C: BDAT <n>
        // LAST" accepts "C: BDAT 5120 LAST", and the transcript gets the scripted form so that the
        // two lists compare equal.
        QStringList pieces = expected.split(QStringLiteral("<n>"));
        for (QString &piece : pieces)
            piece = QRegularExpression::escape(piece);
        const QString pattern = pieces.join(QStringLiteral("[0-9]+"));
        if (QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(entry).hasMatch()) {
            transcript.append(expected);
            ++next_;
            return;
        }
    }
    transcript.append(entry);
    if (next_ < script_.size() && script_.at(next_) == entry)
        ++next_;
    else
        next_ = script_.size() + 1; // off the script: the server answers nothing more
}

void ScriptedTransport::open(const Endpoint &endpoint, int idleMs, qint64 sessionMs)
{
    peer_ = QStringLiteral("%1:%2").arg(endpoint.host).arg(endpoint.port);
    idleMs_ = idleMs;
    sessionMs_ = sessionMs;
    // The clock and the step limit start afresh, but the script position does not: a second open
    // continues where the dialogue stood.
    now = 0;
    messageEnd_ = -1;
    clientSays(endpoint.implicitTls ? QStringLiteral("C: <open tls>") : QStringLiteral("C: <open>"));
    const QString answer = script_.value(next_);
    if (answer == QStringLiteral("S: <refused>") || answer == QStringLiteral("S: <not found>")) {
        transcript.append(answer);
        ++next_;
        hostNotFound_ = answer.contains(QStringLiteral("not found"));
        throw hostNotFound_ ? TransportFailure::hostNotFound(peer_) : TransportFailure::refused(peer_);
    }
    open_ = true;
}

void ScriptedTransport::startTls()
{
    if (!open_)
        throw TransportFailure::notConnected(peer_);
    clientSays(QStringLiteral("C: <starttls>"));
}

void ScriptedTransport::write(const QByteArray &bytes)
{
    if (!open_)
        throw TransportFailure::notConnected(peer_);
    written_ += bytes;
    qsizetype start = 0;
    for (;;) {
        // A chunk may contain CR LF, so its bytes are taken by count before any search for a line
        // end. After "BDAT 10", a write of 4 bytes leaves 6 to come, and the chunk entry is made
        // only when those arrive. A size of 0 adds an empty chunk and no such entry.
        if (chunkLeft_ > 0) {
            // The raw bytes of a BDAT chunk: one entry for the whole chunk.
            const qsizetype taken = std::min<qsizetype>(chunkLeft_, written_.size() - start);
            chunks.last() += written_.mid(start, taken);
            chunkLeft_ -= taken;
            start += taken;
            if (chunkLeft_ > 0)
                break;
            clientSays(QStringLiteral("C: <chunk>"));
            continue;
        }
        const qsizetype end = written_.indexOf("\r\n", start);
        if (end < 0)
            break;
        const QByteArray line = written_.mid(start, end - start);
        start = end + 2;
        clientSays(QStringLiteral("C: ") + QString::fromLatin1(line));
        if (line.startsWith("BDAT ")) {
            chunkLeft_ = line.split(' ').value(1).toLongLong();
            chunks.append(QByteArray());
        }
    }
    written_.remove(0, start);
}

bool ScriptedTransport::lineWaiting()
{
    // A line with a delay starts with "S+" and so does not count as waiting.
    return open_ && (inLine_ || script_.value(next_).startsWith(QStringLiteral("S: ")));
}

void ScriptedTransport::setStepDeadline(qint64 ms, const QString &step)
{
    step_ = step;
    messageMs_ = ms;
    messageEnd_ = ms < 0 ? -1 : now + ms;
}

void ScriptedTransport::extendMessageDeadline(qint64 ms)
{
    if (messageEnd_ < 0 || ms <= 0)
        return;
    // Both values grow, so a later failure reports the whole extended limit.
    messageMs_ += ms;
    messageEnd_ += ms;
}

// The first limit the wait runs into ends it, as in the real transport.
void ScriptedTransport::timeOut(qint64 waitedMs)
{
    const qint64 sessionLeft = sessionMs_ > 0 ? sessionMs_ - now : std::numeric_limits<qint64>::max();
    const qint64 messageLeft = messageEnd_ >= 0 ? messageEnd_ - now : std::numeric_limits<qint64>::max();
    // With 30000 ms idle, a 60000 ms session and the clock at 50000, the session leaves 10000; a
    // wait of 12000 stops at 60000 and fails as the session deadline. A wait equal to the limit
    // fails too, and on a tie the session comes before the step, and the step before idle.
    const qint64 first = std::min({qint64(idleMs_), sessionLeft, messageLeft});
    if (waitedMs < first) {
        now += waitedMs;
        return;
    }
    now += std::max<qint64>(first, 0);
    if (first == sessionLeft)
        throw TransportFailure::sessionDeadline(peer_, WaitingFor, sessionMs_);
    if (first == messageLeft)
        throw TransportFailure::stepDeadline(peer_, WaitingFor, step_, messageMs_);
    throw TransportFailure::idle(peer_, WaitingFor, idleMs_);
}

QByteArray ScriptedTransport::readPart(qsizetype maxBytes, bool &complete)
{
    if (!open_)
        throw TransportFailure::notConnected(peer_);
    if (!inLine_) {
        const QString entry = script_.value(next_);
        if (next_ >= script_.size() || entry.startsWith(QStringLiteral("C: "))) {
            // No limit exceeds this wait, so the call always throws and the code below is not
            // reached.
            timeOut(std::numeric_limits<qint64>::max()); // the server waits for the client
        }
        static const QRegularExpression server(QStringLiteral("^S(?:\\+(\\d+))?: (.*)$"),
                                               QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = server.match(entry);
        const QString text = match.captured(2);
        if (text == QStringLiteral("<silence>")) {
            transcript.append(entry);
            ++next_;
            timeOut(std::numeric_limits<qint64>::max());
        }
        if (text == QStringLiteral("<drop>")) {
            transcript.append(entry);
            ++next_;
            open_ = false;
            throw TransportFailure::lost(peer_, WaitingFor, QStringLiteral("The remote host closed the connection"));
        }
        // The delay is counted before the entry is recorded. A line that would come too late
        // therefore stays out of the transcript, and the position does not move.
        timeOut(match.captured(1).toLongLong());
        transcript.append(entry);
        ++next_;
        serving_ = text.toLatin1();
        inLine_ = true;
    }
    // A line longer than maxBytes is handed out over several calls; inLine_ makes the later ones
    // skip the script and the clock.
    const QByteArray part = serving_.left(maxBytes);
    serving_.remove(0, part.size());
    complete = serving_.isEmpty();
    inLine_ = !complete;
    return part;
}

} // namespace zorvik::test

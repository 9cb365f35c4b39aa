/*
 * Builds on the abstract transport: a whole-line read made from one bounded partial read, the time
 * limits taken from the environment, and the failures that transports throw. The failure builders
 * only return a ProtocolError, so the caller has to throw it.
 */
#include "platform/LineTransport.h"

#include "platform/Failure.h"

#include <QStringList>
#include <QtGlobal>

namespace zorvik {

// One readPart call is enough, as it is expected to wait for a line end or the full MaxLineBytes;
// an incomplete part is therefore taken as a line that is too long.
QByteArray LineTransport::readLine()
{
    bool complete = false;
    QByteArray line = readPart(MaxLineBytes, complete);
    if (!complete)
        throw TransportFailure::lineTooLong(peer());
    return line;
}

// Parses strictly: "answer=30,message=120" gives 30000 and 120000 ms, while an empty item, an
// unknown name or a value outside 1 to 86400 throws. A name given twice keeps its last value.
TimeLimits TimeLimitsFromEnvironment()
{
    TimeLimits limits;
    const QString text = qEnvironmentVariable("ZORVIK_TIME_LIMITS").trimmed();
    if (text.isEmpty())
        return limits;
    const auto bad = [&text] {
        return Failure::settings(QStringLiteral("ZORVIK_TIME_LIMITS"), 0,
                                 QStringLiteral("expected answer=S, message=S or session=S separated by commas, "
                                                "S whole seconds from 1, found \"%1\"")
                                     .arg(text));
    };
    for (const QString &item : text.split(QLatin1Char(','))) {
        const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = false;
        const qint64 seconds = item.section(QLatin1Char('='), 1).trimmed().toLongLong(&ok);
        // The upper bound of 86400 s, or 86400000 ms, also keeps the conversion to int below from
        // overflowing.
        if (!ok || seconds < 1 || seconds > 24LL * 3600 || !item.contains(QLatin1Char('=')))
            throw bad();
        if (name == QStringLiteral("answer"))
            limits.answerMs = int(seconds * 1000);
        else if (name == QStringLiteral("message"))
            limits.deadlines.messageFloorMs = seconds * 1000;
        else if (name == QStringLiteral("session"))
            limits.deadlines.sessionMs = seconds * 1000;
        else
            throw bad();
    }
    return limits;
}

namespace TransportFailure {

namespace {

// Rounds to the nearest second: 1499 ms reads 1, 1500 ms reads 2.
QString Seconds(qint64 ms)
{
    return QString::number((ms + 500) / 1000);
}

} // namespace

ProtocolError refused(const QString &peer)
{
    return ProtocolError(QStringLiteral("Connection to %1 refused").arg(peer));
}

ProtocolError hostNotFound(const QString &peer)
{
    return ProtocolError(QStringLiteral("Host %1 not found").arg(peer));
}

ProtocolError lost(const QString &peer, const QString &waitingFor, const QString &reason)
{
    return ProtocolError(
        QStringLiteral("Connection to %1 lost while waiting for %2: %3").arg(peer, waitingFor, reason));
}

ProtocolError idle(const QString &peer, const QString &waitingFor, int idleMs)
{
    return ProtocolError(
        QStringLiteral("Timed out after %1 s waiting for %2 (%3)").arg(idleMs / 1000).arg(waitingFor, peer));
}

// Of the builders here only this one calls markPastBound(); the other two time-outs go unmarked.
ProtocolError stepDeadline(const QString &peer, const QString &waitingFor, const QString &step, qint64 allowedMs)
{
    return ProtocolError(QStringLiteral("Timed out waiting for %1 (%2): %3 took longer than the %4 s it may take")
                             .arg(waitingFor, peer, step, Seconds(allowedMs)))
        .markPastBound();
}

ProtocolError sessionDeadline(const QString &peer, const QString &waitingFor, qint64 allowedMs)
{
    return ProtocolError(
        QStringLiteral("Timed out waiting for %1 (%2): the connection took longer than the %3 s it may take")
            .arg(waitingFor, peer, Seconds(allowedMs)));
}

ProtocolError lineTooLong(const QString &peer)
{
    return ProtocolError(QStringLiteral("%1 sent a line longer than %2 bytes").arg(peer).arg(MaxLineBytes));
}

// The peer is empty before the first open(), and the text then says "the server".
ProtocolError notConnected(const QString &peer)
{
    return ProtocolError(
        QStringLiteral("Connection to %1 lost").arg(peer.isEmpty() ? QStringLiteral("the server") : peer));
}

} // namespace TransportFailure

} // namespace zorvik

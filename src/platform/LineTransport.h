#pragma once

#include "platform/OAuthTokens.h"
#include "platform/ProtocolError.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <memory>

namespace zorvik {

// The longest reply or header line a server may send; a longer one is a
// temporary failure, so no server can make the program grow without end.
constexpr qsizetype MaxLineBytes = 1024 * 1024;

// Where a protocol client connects.
struct Endpoint {
    QString host;
    quint16 port = 0;
    bool implicitTls = false; // TLS from the first byte (ports 465 and 995)
    QString caFile;           // extra trusted certificates (PEM), may be missing
};

// How long a connection may take. Besides the wait for any one answer
// (idle time-out) a whole connection and each message have an end, so a
// server that trickles or talks without end cannot hold a session open.
struct Deadlines {
    qint64 sessionMs = 4LL * 3600 * 1000;
    qint64 messageFloorMs = 5LL * 60 * 1000;
    qint64 bytesPerSecond = 2048; // a message may take one more second per this many bytes

    qint64 messageMs(qint64 bytes) const { return messageFloorMs + allowanceMs(bytes); }
    qint64 allowanceMs(qint64 bytes) const { return bytes * 1000 / std::max<qint64>(bytesPerSecond, 1); }
};

// The limits a connection keeps: the wait for any one answer and its deadlines.
struct TimeLimits {
    int answerMs = 60000;
    Deadlines deadlines;
};

// Where a client connects and how it logs in: what the SMTP and the POP3
// settings share.
struct ServerLogin {
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
    QString caFile;        // extra trusted certificates (PEM), may be missing
    int timeoutMs = 60000; // the longest wait for any one answer
    Deadlines deadlines;
    bool pipelining = true; // send commands ahead where the server offers PIPELINING
    // Set: the login is OAuth2 (user is the account) with tokens from here,
    // and the password is not used.
    std::shared_ptr<AccessTokens> tokens;
};

// The limits, changed by the environment's ZORVIK_TIME_LIMITS where it is
// set: a comma-separated list of answer=S, message=S (the floor of every
// message's and of the greeting and login's deadline) and session=S, in whole
// seconds from 1; what it leaves out keeps its default. For a slow link, or a
// test that must not wait minutes. A text that cannot be read is a settings
// failure.
TimeLimits TimeLimitsFromEnvironment();

// The line connection an SMTP or POP3 client talks through: real TCP with
// TLS from the start or after STARTTLS (LineChannel), or a scripted one in
// tests. Every failure is a ProtocolError: a refused, lost or timed-out
// connection and a name not found are temporary, a certificate that is not
// accepted is permanent.
class LineTransport {
public:
    virtual ~LineTransport() = default;

    // idleMs: the longest wait for any one answer; sessionMs: the whole connection.
    virtual void open(const Endpoint &endpoint, int idleMs, qint64 sessionMs) = 0;
    // Upgrades the connection to TLS (STARTTLS / STLS).
    virtual void startTls() = 0;
    // At most maxBytes of the next line. complete tells whether the line
    // ended with them; its CR LF is never returned.
    virtual QByteArray readPart(qsizetype maxBytes, bool &complete) = 0;
    // Writes the bytes whole; large writes wait until most have left.
    virtual void write(const QByteArray &bytes) = 0;
    // A whole line from the server is there to be read without waiting.
    virtual bool lineWaiting() { return false; }
    // The current step (a message, the login) may take ms from now; a
    // negative value ends its limit. step names it in the failure text.
    virtual void setStepDeadline(qint64 ms, const QString &step) = 0;
    void setMessageDeadline(qint64 ms) { setStepDeadline(ms, QStringLiteral("the message")); }
    // The current message may take ms longer (more data has come).
    virtual void extendMessageDeadline(qint64 ms) = 0;
    virtual void close() = 0;
    virtual void abort() = 0;
    virtual bool isOpen() const = 0;
    // The server's name was not found (after a failed open).
    virtual bool hostNotFound() const = 0;
    // "host:port", for failure texts.
    virtual QString peer() const = 0;

    // One whole line without its CR LF; a line over MaxLineBytes is a
    // temporary failure.
    QByteArray readLine();
};

// The failure texts every transport uses, so a test transport fails as the
// real one does.
namespace TransportFailure {
ProtocolError refused(const QString &peer);
ProtocolError hostNotFound(const QString &peer);
ProtocolError lost(const QString &peer, const QString &waitingFor, const QString &reason);
ProtocolError idle(const QString &peer, const QString &waitingFor, int idleMs);
ProtocolError stepDeadline(const QString &peer, const QString &waitingFor, const QString &step, qint64 allowedMs);
ProtocolError sessionDeadline(const QString &peer, const QString &waitingFor, qint64 allowedMs);
ProtocolError lineTooLong(const QString &peer);
ProtocolError notConnected(const QString &peer);
} // namespace TransportFailure

} // namespace zorvik

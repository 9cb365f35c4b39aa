/*
 * Carries protocol lines over one QSslSocket while the calling code reads as if it were blocking.
 * Opening, the TLS handshake, reading and draining large writes go through one wait, which runs a
 * local event loop until its condition holds or the idle, step or session limit, a stop or a lost
 * connection ends it. A step limit has to be set after opening, since opening clears it. Closing
 * or aborting drops the socket, and reads and writes then fail until the next opening.
 */
#include "platform/LineChannel.h"

#include "platform/NetworkWait.h"

#include <QEventLoop>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

namespace zorvik {

namespace {

// The socket stops reading from the network once it holds this much, so an
// endless line costs at most this in memory before it is refused.
constexpr qint64 ReadBuffer = MaxLineBytes + 64 * 1024;
// A writer is held once more than 1 MiB is queued and let go below 256 KiB, so it refills the
// queue in larger runs instead of stopping at each block.
constexpr qint64 WriteHigh = 1024 * 1024;
constexpr qint64 WriteLow = 256 * 1024;

} // namespace

LineChannel::LineChannel() = default;

LineChannel::~LineChannel()
{
    abort();
}

// done() is tested before the limits and again after the loop, so a condition that is met counts
// as success even when a deadline passed or the connection broke at the same moment.
void LineChannel::waitFor(const std::function<bool()> &done, const char *what)
{
    if (done())
        return;
    const QString waitingFor = QLatin1String(what);
    if (session_.hasExpired())
        throw TransportFailure::sessionDeadline(peer_, waitingFor, sessionMs_);
    if (messageMs_ >= 0 && message_.hasExpired())
        throw TransportFailure::stepDeadline(peer_, waitingFor, step_, messageMs_);
    enum class Limit { Idle, Message, Session } limit = Limit::Idle;
    // The shortest limit sets the timer and is remembered for the failure text: with 60000 ms
    // idle, 20000 left for the step and 5000 for the session, the wait is 5000 and ends as
    // Session. On a tie the earlier choice stays.
    qint64 waitMs = idleMs_;
    if (messageMs_ >= 0 && message_.remainingTime() < waitMs) {
        waitMs = message_.remainingTime();
        limit = Limit::Message;
    }
    // remainingTime() is -1 for a timer that runs forever, which would pass for the shortest wait
    // without this test.
    if (!session_.isForever() && session_.remainingTime() < waitMs) {
        waitMs = session_.remainingTime();
        limit = Limit::Session;
    }
    // A Stop ends any wait but the one for the answer to a message just sent.
    const NetworkWaitStop *stop = AnswerMustArrive::held() ? nullptr : CurrentNetworkWaitStop();
    if (stop && stop->requested())
        stop->raise();
    NetworkWait wait;
    wait.peer = peer_;
    wait.what = waitingFor;
    wait.limitMs = std::max<qint64>(waitMs, 0);
    wait.deadline = QDeadlineTimer(wait.limitMs);
    wait.since.start();
    wait.cancellable = stop != nullptr;
    const NetworkWaitScope shown(wait);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    bool stopped = false;
    QTimer stopPoll;
    // The request is polled every 100 ms, so one made during the loop ends the wait even if the
    // socket stays silent.
    if (stop) {
        QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
            if (stop->requested()) {
                stopped = true;
                loop.quit();
            }
        });
        stopPoll.start(100);
    }
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    const auto check = [&] {
        if (done() || socket_->state() == QAbstractSocket::UnconnectedState)
            loop.quit();
    };
    QObject::connect(socket_.get(), &QSslSocket::readyRead, &loop, check);
    QObject::connect(socket_.get(), &QSslSocket::connected, &loop, check);
    QObject::connect(socket_.get(), &QSslSocket::encrypted, &loop, check);
    QObject::connect(socket_.get(), &QSslSocket::bytesWritten, &loop, check);
    QObject::connect(socket_.get(), &QSslSocket::encryptedBytesWritten, &loop, check);
    QObject::connect(socket_.get(), &QSslSocket::disconnected, &loop, check);
    QObject::connect(socket_.get(), &QSslSocket::errorOccurred, &loop, [&] { loop.quit(); });
    // A connection the server has closed brings nothing more: it is lost at
    // once, not after the wait for an answer.
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        timer.start(std::chrono::milliseconds(std::max<qint64>(waitMs, 0)));
        loop.exec();
    }
    if (done())
        return;
    if (stopped)
        stop->raise();
    if (timedOut) {
        switch (limit) {
        case Limit::Idle: throw TransportFailure::idle(peer_, waitingFor, idleMs_);
        case Limit::Message: throw TransportFailure::stepDeadline(peer_, waitingFor, step_, messageMs_);
        case Limit::Session: throw TransportFailure::sessionDeadline(peer_, waitingFor, sessionMs_);
        }
    }
    // Looked at before error(), where a refused certificate would fall to the default case and be
    // reported as a lost connection, without FailureKind::Permanent.
    const QList<QSslError> sslErrors = socket_->sslHandshakeErrors();
    if (!sslErrors.isEmpty())
        throw ProtocolError(
            QStringLiteral("The certificate of %1 was not accepted: %2").arg(peer_, sslErrors.first().errorString()),
            FailureKind::Permanent);
    switch (socket_->error()) {
    case QAbstractSocket::ConnectionRefusedError: throw TransportFailure::refused(peer_);
    case QAbstractSocket::HostNotFoundError: hostNotFound_ = true; throw TransportFailure::hostNotFound(peer_);
    default: throw TransportFailure::lost(peer_, waitingFor, socket_->errorString());
    }
}

// Sets the peer name and the limits before connecting, since the first waitFor already uses them.
// A sessionMs of 0 or less means no session limit.
void LineChannel::open(const Endpoint &endpoint, int idleMs, qint64 sessionMs)
{
    abort();
    peer_ = QStringLiteral("%1:%2").arg(endpoint.host).arg(endpoint.port);
    idleMs_ = idleMs;
    sessionMs_ = sessionMs;
    session_ = sessionMs > 0 ? QDeadlineTimer(sessionMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    messageMs_ = -1;
    hostNotFound_ = false;
    socket_ = std::make_unique<QSslSocket>();
    socket_->setReadBufferSize(ReadBuffer);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!endpoint.caFile.isEmpty() && QFile::exists(endpoint.caFile)) {
        QList<QSslCertificate> trusted = config.caCertificates();
        trusted += QSslCertificate::fromPath(endpoint.caFile, QSsl::Pem);
        config.setCaCertificates(trusted);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_->setSslConfiguration(config);
    if (endpoint.implicitTls) {
        socket_->connectToHostEncrypted(endpoint.host, endpoint.port);
        waitFor([this] { return socket_->isEncrypted(); }, "the TLS connection");
    } else {
        socket_->connectToHost(endpoint.host, endpoint.port);
        waitFor([this] { return socket_->state() == QAbstractSocket::ConnectedState; }, "the connection");
    }
    // Commands are small: they must not wait for the peer's delayed acknowledgement.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

// The go-ahead line must have been read to its end first: one byte left in the buffer makes this
// throw.
void LineChannel::startTls()
{
    if (!socket_)
        throw TransportFailure::notConnected(peer_);
    // Anything the server sent after its go-ahead came before TLS: it could
    // be an attacker's and must never pass for an answer under TLS.
    if (socket_->bytesAvailable() > 0)
        throw ProtocolError(QStringLiteral("%1 sent data before the TLS handshake").arg(peer_), FailureKind::Permanent);
    socket_->startClientEncryption();
    waitFor([this] { return socket_->isEncrypted(); }, "the TLS handshake");
}

// disconnectFromHost lets queued bytes go out first; the wait for that is at most a second, and
// the socket is dropped either way.
void LineChannel::close()
{
    if (!socket_)
        return;
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->waitForDisconnected(1000);
    socket_.reset();
}

void LineChannel::abort()
{
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
}

bool LineChannel::isOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool LineChannel::lineWaiting()
{
    return socket_ && socket_->canReadLine();
}

bool LineChannel::hostNotFound() const
{
    return hostNotFound_;
}

void LineChannel::setStepDeadline(qint64 ms, const QString &step)
{
    step_ = step;
    messageMs_ = ms < 0 ? -1 : ms;
    message_ = ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms);
}

// Moves both the total quoted in the failure text and the time left: a step of 300000 ms with
// 100000 left, extended by 20000, becomes 320000 with 120000 left. Without a running step nothing
// changes.
void LineChannel::extendMessageDeadline(qint64 ms)
{
    if (messageMs_ < 0 || ms <= 0)
        return;
    messageMs_ += ms;
    message_ = QDeadlineTimer(message_.remainingTime() + ms);
}

QByteArray LineChannel::readPart(qsizetype maxBytes, bool &complete)
{
    if (!socket_)
        throw TransportFailure::notConnected(peer_);
    // With a limit of 1, a lone CR would be put back on each call and reading would not advance;
    // two bytes leave at least one to return.
    maxBytes = std::max<qsizetype>(maxBytes, 2);
    // ReadBuffer must not be below maxBytes, or a long line would fill the socket and neither
    // condition could come true.
    waitFor([&] { return socket_->canReadLine() || socket_->bytesAvailable() >= maxBytes; }, "the server's answer");
    // readLine stops after the line end or after maxBytes, whichever is first
    // (it keeps the last byte of the buffer for a terminating NUL).
    if (lineBuffer_.size() < maxBytes + 1)
        lineBuffer_.resize(maxBytes + 1);
    const qint64 got = socket_->readLine(lineBuffer_.data(), maxBytes + 1);
    QByteArray part(lineBuffer_.constData(), qsizetype(std::max<qint64>(got, 0)));
    complete = part.endsWith('\n');
    // Traced with maxBytes 4 and the bytes abc CR LF: the first call reads abc and the CR, returns
    // abc and puts the CR back; the second reads CR LF and returns an empty part with complete
    // set. A bare LF ends a line too.
    if (complete) {
        part.chop(1);
        if (part.endsWith('\r'))
            part.chop(1);
    } else if (part.endsWith('\r')) {
        // A CR at the cut may begin the line end: it goes back for the next part.
        part.chop(1);
        socket_->ungetChar('\r');
    }
    return part;
}

void LineChannel::write(const QByteArray &bytes)
{
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        throw TransportFailure::notConnected(peer_);
    if (socket_->write(bytes) != bytes.size())
        throw ProtocolError(QStringLiteral("Cannot send to %1: %2").arg(peer_, socket_->errorString()));
    // Large writes are waited for so the buffer stays small.
    if (socket_->bytesToWrite() > WriteHigh)
        waitFor([this] { return socket_->bytesToWrite() < WriteLow; }, "the data to be sent");
}

} // namespace zorvik

#include "platform/LineChannel.h"

#include "platform/ProtocolError.h"

#include <QEventLoop>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

namespace zorvik {

LineChannel::LineChannel() = default;

LineChannel::~LineChannel()
{
    abort();
}

void LineChannel::waitFor(const std::function<bool()> &done, const char *what)
{
    if (done())
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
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
    timer.start(timeoutMs_);
    loop.exec();
    if (done())
        return;
    if (timedOut)
        throw ProtocolError(QStringLiteral("Timed out after %1 s waiting for %2 (%3)")
                                .arg(timeoutMs_ / 1000)
                                .arg(QLatin1String(what), peer()));
    const QList<QSslError> sslErrors = socket_->sslHandshakeErrors();
    if (!sslErrors.isEmpty())
        throw ProtocolError(QStringLiteral("The certificate of %1 was not accepted: %2")
                                .arg(peer(), sslErrors.first().errorString()));
    if (socket_->error() == QAbstractSocket::ConnectionRefusedError)
        throw ProtocolError(QStringLiteral("Connection to %1 refused: %2").arg(peer(), socket_->errorString()));
    throw ProtocolError(QStringLiteral("Connection to %1 lost while waiting for %2: %3")
                            .arg(peer(), QLatin1String(what), socket_->errorString()));
}

void LineChannel::open(const QString &host, quint16 port, bool implicitTls, const QString &caFile, int timeoutMs)
{
    abort();
    host_ = QStringLiteral("%1:%2").arg(host).arg(port);
    caFile_ = caFile;
    timeoutMs_ = timeoutMs;
    socket_ = std::make_unique<QSslSocket>();
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!caFile_.isEmpty() && QFile::exists(caFile_)) {
        QList<QSslCertificate> trusted = config.caCertificates();
        trusted += QSslCertificate::fromPath(caFile_, QSsl::Pem);
        config.setCaCertificates(trusted);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket_->setSslConfiguration(config);
    if (implicitTls) {
        socket_->connectToHostEncrypted(host, port);
        waitFor([this] { return socket_->isEncrypted(); }, "the TLS connection");
    } else {
        socket_->connectToHost(host, port);
        waitFor([this] { return socket_->state() == QAbstractSocket::ConnectedState; }, "the connection");
    }
    // Commands are small: they must not wait for the peer's delayed acknowledgement.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void LineChannel::startTls()
{
    socket_->startClientEncryption();
    waitFor([this] { return socket_->isEncrypted(); }, "the TLS handshake");
}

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

bool LineChannel::hostNotFound() const
{
    return socket_ && socket_->error() == QAbstractSocket::HostNotFoundError;
}

QString LineChannel::peer() const
{
    return host_;
}

QByteArray LineChannel::readLine()
{
    if (!socket_)
        throw ProtocolError(QStringLiteral("Not connected"));
    waitFor([this] { return socket_->canReadLine(); }, "the server's answer");
    QByteArray line = socket_->readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

void LineChannel::write(const QByteArray &bytes)
{
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        throw ProtocolError(QStringLiteral("Connection to %1 lost").arg(peer()));
    if (socket_->write(bytes) != bytes.size())
        throw ProtocolError(QStringLiteral("Cannot send to %1: %2").arg(peer(), socket_->errorString()));
    // Large writes are waited for so the buffer stays small.
    if (socket_->bytesToWrite() > 1024 * 1024)
        waitFor([this] { return socket_->bytesToWrite() < 256 * 1024; }, "the data to be sent");
}

} // namespace zorvik

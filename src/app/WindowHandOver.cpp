/*
 * Lets a second start reach the window already running in a station, over a local socket. The
 * running side listens and answers the line "front" with "ok"; the asking side sends that line and
 * waits for the answer. Both sides check that the peer runs as the same user. RefuseSecondStart
 * tries this hand-over first and otherwise reports the refusal itself.
 */
#include "app/WindowHandOver.h"

#include "app/InstanceLock.h"
#include "platform/Failure.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>

#include <cstdio>

#include <sys/socket.h>
#include <unistd.h>

namespace zorvik {

namespace {

// The socket's name is in the abstract namespace, which every user shares
// and which has no file modes: only a peer running as this user counts.
bool PeerIsThisUser(qintptr descriptor)
{
    // The kernel supplies these credentials, not the peer. A failed query counts as a foreign
    // peer.
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

} // namespace

WindowHandOver::WindowHandOver(QObject *parent) : QObject(parent) {}

WindowHandOver::~WindowHandOver() = default;

QString WindowHandOver::socketName(const QString &stationDir)
{
    // One name per user and station; the path itself may be too long for a socket name.
    const QByteArray path = QDir(stationDir).canonicalPath().toUtf8();
    // canonicalPath resolves symbolic links, so different spellings of one directory lead to the
    // same name. Sixteen hex digits keep 64 bits of the hash.
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("zorvik-%1-%2").arg(uint(getuid())).arg(QString::fromLatin1(hash));
}

bool WindowHandOver::listen(const QString &stationDir)
{
    // A repeated call replaces the earlier server; on the first call the pointer is null and
    // delete does nothing.
    delete server_;
    server_ = new QLocalServer(this);
    // An abstract name leaves no file behind, also when the window is killed.
    server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!server_->listen(socketName(stationDir)))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket *client = server_->nextPendingConnection()) {
            if (!PeerIsThisUser(client->socketDescriptor())) {
                client->abort();
                client->deleteLater();
                continue;
            }
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                // The line may arrive in pieces; an incomplete one stays buffered until the next
                // readyRead.
                if (!client->canReadLine())
                    return;
                const QByteArray line = client->readLine().trimmed();
                if (line == "front") {
                    if (toFront)
                        toFront();
                    // Written after toFront has returned, so the asking side hears "ok" only once
                    // the call is done.
                    client->write("ok\n");
                    client->flush();
                }
                client->disconnectFromServer();
            });
        }
    });
    return true;
}

bool WindowHandOver::askToFront(const QString &stationDir, int waitMs)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(socketName(stationDir));
    if (!socket.waitForConnected(waitMs) || !PeerIsThisUser(socket.socketDescriptor()))
        return false;
    socket.write("front\n");
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    // waitMs limits each wait separately, so connecting, writing and reading can together take
    // longer than waitMs.
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(waitMs))
            return false;
    return socket.readLine().trimmed() == "ok";
}

int RefuseSecondStart(int argc, char **argv, const QString &stationDir, qint64 holderPid, const QString &holderMode,
                      bool window)
{
    const QString message = AnotherInstanceMessage(stationDir, holderPid, holderMode);
    // The blocking waits in askToFront need no event loop, so this works before any application
    // object exists. If it fails, the refusal is reported as for any other holder.
    if (window && holderMode == QStringLiteral("window") && WindowHandOver::askToFront(stationDir)) {
        std::fprintf(stderr, "%s\nzorvik: its window was brought to the front.\n", message.toLocal8Bit().constData());
        return ExitRefused;
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (window && display) {
        QApplication app(argc, argv);
        QString text = message;
        // The box already carries the program's name as its title, so the eight characters of the
        // prefix are dropped.
        if (text.startsWith(QLatin1String("zorvik: ")))
            text.remove(0, 8);
        QMessageBox::information(nullptr, QStringLiteral("ZORVIK"), text);
    }
    return ExitRefused;
}

} // namespace zorvik

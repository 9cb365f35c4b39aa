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

#include <unistd.h>

namespace zorvik {

WindowHandOver::WindowHandOver(QObject *parent) : QObject(parent) {}

WindowHandOver::~WindowHandOver() = default;

QString WindowHandOver::socketName(const QString &stationDir)
{
    // One name per user and station; the path itself may be too long for a socket name.
    const QByteArray path = QDir(stationDir).canonicalPath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("zorvik-%1-%2").arg(uint(getuid())).arg(QString::fromLatin1(hash));
}

bool WindowHandOver::listen(const QString &stationDir)
{
    delete server_;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = socketName(stationDir);
    // The station's lock is held: a socket by that name is left from a window that died.
    QLocalServer::removeServer(name);
    if (!server_->listen(name))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine())
                    return;
                const QByteArray line = client->readLine().trimmed();
                if (line == "front") {
                    if (toFront)
                        toFront();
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
    socket.connectToServer(socketName(stationDir));
    if (!socket.waitForConnected(waitMs))
        return false;
    socket.write("front\n");
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(waitMs))
            return false;
    return socket.readLine().trimmed() == "ok";
}

int RefuseSecondStart(int argc, char **argv, const QString &stationDir, qint64 holderPid, const QString &holderMode,
                      bool window)
{
    const QString message = AnotherInstanceMessage(stationDir, holderPid, holderMode);
    if (window && holderMode == QStringLiteral("window") && WindowHandOver::askToFront(stationDir)) {
        std::fprintf(stderr, "%s\nzorvik: its window was brought to the front.\n", message.toLocal8Bit().constData());
        return ExitRefused;
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (window && display) {
        QApplication app(argc, argv);
        QString text = message;
        if (text.startsWith(QLatin1String("zorvik: ")))
            text.remove(0, 8);
        QMessageBox::information(nullptr, QStringLiteral("ZORVIK"), text);
    }
    return ExitRefused;
}

} // namespace zorvik

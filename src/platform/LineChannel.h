#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSslSocket;

namespace zorvik {

// A protocol connection that reads and writes lines, waiting in a local event
// loop so the window, its timers and clicks go on while the server answers.
// Every failure raises ProtocolError with a text that says what went wrong.
class LineChannel {
public:
    LineChannel();
    ~LineChannel();

    // Connects; with implicitTls the connection is TLS from the start.
    // caFile: an optional PEM file of extra trusted certificates.
    void open(const QString &host, quint16 port, bool implicitTls, const QString &caFile, int timeoutMs);
    // Upgrades the connection to TLS (STARTTLS / STLS).
    void startTls();
    void close();
    void abort();
    bool isOpen() const;

    // One line without its CR LF.
    QByteArray readLine();
    // Writes the bytes whole and waits until they have left.
    void write(const QByteArray &bytes);

    void setTimeout(int timeoutMs) { timeoutMs_ = timeoutMs; }
    // The name of the server could not be found (after a failed open).
    bool hostNotFound() const;
    QString peer() const;

private:
    void waitFor(const std::function<bool()> &done, const char *what);

    std::unique_ptr<QSslSocket> socket_;
    QString host_;
    QString caFile_;
    int timeoutMs_ = 60000;
};

} // namespace zorvik

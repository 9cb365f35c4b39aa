#pragma once

#include "platform/LineChannel.h"

#include <QByteArray>
#include <QString>

namespace zorvik {

class Pop3Events {
public:
    virtual ~Pop3Events() = default;
    virtual void pop3Status(const QString &text) { (void)text; }
};

struct Pop3Settings {
    QString host;
    quint16 port = 110;
    QString user;
    QString password;
    QString caFile; // extra trusted certificates (PEM), may be missing
    int timeoutMs = 60000;
};

// A small POP3 client: USER/PASS, STAT, RETR, TOP, DELE, QUIT. Port 995 is
// TLS from the start. A retrieved message goes straight to a file, with the
// dot-stuffing undone, so no message is held in memory. Failures are
// ProtocolErrors with the server's text; the password never appears in one.
class Pop3Client {
public:
    explicit Pop3Client(Pop3Events &events);

    void connectAndLogin(const Pop3Settings &settings);
    // The number of messages; 0 (with a status text) when STAT fails.
    int stat();
    // Writes message n to the file, CR LF line ends.
    void retrieve(int n, const QString &file);
    // The header of message n, or false when the server has no TOP.
    bool top(int n, QByteArray &header);
    // The headers of messages first..last. A server that offers PIPELINING
    // gets the commands in one go; empty when the server has no TOP.
    QList<QByteArray> topRange(int first, int last);
    void dele(int n);
    // QUIT: the server removes the messages marked for deletion.
    void quit();
    void abort();
    bool connected() const { return channel_.isOpen(); }

private:
    QByteArray command(const QByteArray &line, const char *what);
    template <class Sink>
    void readMultiLine(Sink &&sink);

    bool pipelining();

    Pop3Events &events_;
    LineChannel channel_;
    int pipelining_ = -1; // not asked yet
};

} // namespace zorvik

#pragma once

#include "platform/Failure.h"
#include "platform/LineChannel.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace zorvik {

class Pop3Events {
public:
    virtual ~Pop3Events() = default;
    virtual void pop3Status(const QString &text) { (void)text; }
};

// One line of a UIDL listing: the message number in this session and the
// server's unique id of the message, which stays the same across sessions.
struct Pop3Uid {
    int number = 0;
    QByteArray uid;
    bool operator==(const Pop3Uid &other) const = default;
};

struct Pop3Settings {
    QString host;
    quint16 port = 110;
    QString user;
    QString password;
    QString caFile; // extra trusted certificates (PEM), may be missing
    int timeoutMs = 60000;
};

// A small POP3 client: USER/PASS, STAT, UIDL, RETR, TOP, DELE, QUIT. Port 995 is
// TLS from the start. A retrieved message goes straight to a file, with the
// dot-stuffing undone, so no message is held in memory. Failures are
// ProtocolErrors with the server's text; the password never appears in one.
class Pop3Client {
public:
    explicit Pop3Client(Pop3Events &events);

    void connectAndLogin(const Pop3Settings &settings);
    // The number of messages; 0 (with a status text) when STAT fails.
    int stat();
    // The unique id of every message (UIDL); nothing when the server has no UIDL.
    std::optional<QList<Pop3Uid>> uidl();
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
    QByteArray command(const QByteArray &line, const char *what, FailureKind refusal = FailureKind::Temporary);
    template <class Sink>
    void readMultiLine(Sink &&sink);

    bool pipelining();

    Pop3Events &events_;
    LineChannel channel_;
    int pipelining_ = -1; // not asked yet
};

} // namespace zorvik
